/*
 * Turns result codes into messages and wraps the command line so that an exception becomes a code
 * as well. RunFctl takes the code from RunCommandLine, or -2 when an exception escapes it, prints
 * it with its text from ResultCodeText unless it is 0, and returns it unchanged.
 */
#include "ResultCodes.h"

#include <iostream>

#include "CommandLine.h"

namespace nFctl {

namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

// Rows are in no numeric order and are searched from the top, so a new row can go anywhere, but a
// second row for the same code would never be found. The positive rows are the adapter's codes,
// and their sign keeps them apart from the tool's own.
const CodeText kCodeTexts[] = {
    {-2, "Invalid input"},
    {-8, "Firmware version too old"},
    {-102, "Could not open device"},
    {-103, "Could not enter bootloader mode"},
    {-107, "Could not validate application"},
    {-108, "Could not run the application"},
    {-116, "Invalid requested action"},
    {-121, "Could not open USB connection"},
    {-125, "Feature not supported"},
    {-134, "Device message too small"},
    {-601, "USB: Could not open handle"},
    {-605, "Timed out waiting for device response"},
    {-1015, "Device response is incorrect"},
    {-1016, "Invalid valid status"},
    {-200, "Invalid PKF File: Bad Header"},
    {-201, "Invalid PKF File: File Size is invalid"},
    {-202, "Selected PKF is for the wrong product"},
    {-203, "Invalid PKF Operation: No Sectors available"},
    {-204, "Invalid PKF File: Bad Sector Header"},
    {-205, "Invalid PKF File: Bad Size in Sector Header"},
    {-206, "PKF could not be read"},
    {-1000, "USB: Invalid Interface"},
    {-1001, "USB: Invalid GUID"},
    {-1002, "USB: Invalid Class"},
    {-1003, "USB: Invalid Protocol"},
    {-1004, "USB: Invalid Device Path"},
    {-1005, "USB: Error Polling for Devices"},
    {-1006, "USB: Failed to setup device"},
    {-1007, "USB: Could not setup listener"},
    {-1008, "USB: Could not send data"},
    {-1009, "USB: Receive Failure"},
    {-1010, "USB: Invalid Frame Response"},
    {-1011, "USB: Initialization Failure"},
    {-1012, "USB: Could not query connection details"},
    {-1013, "USB: General Error"},
    {-1014, "USB: Access Denied"},
    {-1017, "USB: configure pipe failure"},
    {1, "CAN Device: Invalid Input"},
    {2, "CAN Device: No Set Request Present"},
    {3, "CAN Device: Command not supported.  Is firmware up to date?"},
    {17, "CAN Device: Service Not Supported"},
    {120, "CAN Device: Device Response Is Pending."},
    {242, "CAN Device: Service momentarily not available"},
    {243, "CAN Device: Invalid Input Size"},
    {244, "CAN Device: Service is not allowed."},
    {245, "CAN Device: Size too big"},
    {246, "CAN Device: Invalid Length Input"},
    {249, "CAN Device: Invalid Access Level."},
    {250, "CAN Device: Invalid Parameter Input."},
    {251, "CAN Device: Insufficient Access Level"},
    {252, "CAN Device: Only available in application mode."},
};

}  // namespace

std::string ResultCodeText(int32_t code) {
  for (const CodeText& row : kCodeTexts) {
    if (row.code == code) return row.text;
  }
  // Reached for codes without a row, such as -1, which becomes "Unknown Error(-1)".
  return "Unknown Error(" + std::to_string(code) + ")";
}

int32_t RunFctl(int argc, const char* const* argv, const DeviceEnvironment& env) {
  int32_t result;
  try {
    result = RunCommandLine(argc, argv, env);
  } catch (const std::exception&) {
    // What the exception says is dropped; only the code survives.
    result = -2;
  } catch (...) {
    result = -2;
  }
  // Success prints nothing here. An exit status keeps eight bits, so -1000 would show as 24; the
  // printed value tells more than the status does.
  if (result != 0) {
    std::cout << "Error value:" << result << "\n"
              << "Error Message:\"" << ResultCodeText(result) << "\"" << std::endl;
  }
  return result;
}

}  // namespace nFctl

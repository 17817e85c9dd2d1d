/*
 * Turns an action code into calls on one device and prints what came back. ExecuteAction checks
 * the code and loops over RunOnce, which either passes the options to a device operation or, for
 * the list, info and short-circuit actions, collects data and prints it. The Format functions only
 * build strings, and Print alone writes them out. Results travel up as int32_t with 0 for success,
 * and the first other value ends the loop.
 */
#include "ActionExecutor.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "DeviceOperations.h"
#include "FieldUpgrade.h"

namespace nFctl {

namespace {

constexpr size_t kLabelWidth = 30;
constexpr size_t kMinColumnWidth = 20;

// Must be asked before RunOnce, whose default branch would otherwise take an unknown code for
// short-circuit detection.
bool IsAction(int32_t code) { return (code >= kActionList && code <= kActionErase) || (code >= 13 && code <= 16); }

// Each line is flushed as it ends.
void Print(const std::string& text) {
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::cout.write(text.data() + start, static_cast<std::streamsize>(end + 1 - start)).flush();
  }
  std::cout << text.substr(start) << std::flush;
}

// Any value but "r" is written first and then read back, so the printed number is the device's
// answer and not the requested value. A failed write returns before the read.
int32_t ShortCircuitDetection(const ParsedOptions& o, const DeviceEnvironment& env) {
  const char* device = o.device.c_str();
  if (o.switchValue != "r") {
    const int32_t result = SetShortCircuitDetection(device, ParseOnOff(o.switchValue), env);
    if (result != 0) return result;
  }
  uint8_t setting = 0;
  const int32_t result = GetShortCircuitDetection(device, setting, env);
  if (result != 0) return result;
  Print(LabelLine("USB Short Circuit Det:", std::to_string(setting)));
  return 0;
}

int32_t RunOnce(int32_t code, const ParsedOptions& o, const DeviceEnvironment& env) {
  const char* device = o.device.c_str();
  switch (code) {
    case kActionList: {
      std::vector<DeviceRecord> records;
      const int32_t result = ListDevices(records, env);
      if (result == 0) Print(FormatDeviceTable(records));
      return result;
    }
    case kActionSetup:
      return SetupDevice(device, env);
    case kActionInfo:
      return PrintDeviceInfo(o, env);
    case kActionBlink:
      return BlinkDevice(device, o.payload, env);
    case kActionName:
      return SetDeviceName(device, o.name.c_str(), env);
    case kActionFlash:
      return FieldUpgrade(device, o.flashPath, o.verbose, env);
    case kActionReset:
      return ResetDevice(device, env);
    case kActionValidate: {
      bool valid = false;
      const int32_t result = ValidateApplication(device, valid, o.verbose, env);
      // The call's own failure wins; -107 is for a check that ran but left valid false.
      return result == 0 && !valid ? -107 : result;
    }
    case kActionRunApplication:
      return RunApplication(device, env);
    case kActionEnterBootloader:
      return EnterBootloader(device, env);
    case kActionErase:
      // Here count is an argument of the operation and not a number of runs, which is why
      // ExecuteAction fixes erase at one run.
      return EraseDevice(device, static_cast<uint16_t>(o.count), env);
    case kActionTermination:
      return SetTermination(device, ParseOnOff(o.switchValue), env);
    case kActionEsp32:
      return SetEsp32Enable(device, ParseOnOff(o.switchValue), env);
    case kActionCanEnable:
      return SetCanEnable(device, ParseOnOff(o.switchValue), env);
    default:
      return ShortCircuitDetection(o, env);
  }
}

std::string Decimal(unsigned value) { return std::to_string(value); }

// Month 3, day 5 and year 2021 give "Mar 5, 2021"; a month outside 1 to 12 has no table entry and
// gives plain numbers, such as "0/5/2021".
std::string ManufactureDate(const DeviceInfo& info) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar",  "Apr", "May", "June",
                                        "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
  const unsigned month = info.manufactureMonth;
  const std::string day = Decimal(info.manufactureDay);
  const std::string year = Decimal(info.ManufactureYear());
  if (month >= 1 && month <= 12) return std::string(kMonths[month - 1]) + " " + day + ", " + year;
  return Decimal(month) + "/" + day + "/" + year;
}

// Default stream formatting keeps six significant digits and drops trailing zeros: 5.0 prints as
// "5", where std::to_string would give "5.000000".
std::string Voltage(float volts) {
  std::ostringstream text;
  text << volts;
  return text.str();
}

}  // namespace

int32_t ExecuteAction(int32_t code, const ParsedOptions& options, const DeviceEnvironment& env) {
  // With count 3 and a delay of 100 the action runs three times with two pauses, since the return
  // comes before the sleep.
  int32_t runs = options.count;
  if (runs != -1 && runs < 1) runs = 1;
  if (code == kActionErase) runs = 1;
  int32_t done = 0;
  for (;;) {
    if (!IsAction(code)) return -116;
    const int32_t result = RunOnce(code, options, env);
    if (result != 0) return result;
    // For -1 the first test already fails, so done is not counted up in an endless run and cannot
    // overflow.
    if (runs != -1 && ++done >= runs) return 0;
    const int32_t delay = static_cast<int32_t>(options.delayMs);
    if (delay >= 1) env.sleep(static_cast<uint32_t>(delay));
  }
}

// "true" is taken by the first extraction; the second then finds no text and leaves the flag as it
// is. "2" fails the first without being consumed, and the second stores true for it. For "on" both
// fail and store false.
bool ParseOnOff(const std::string& text) {
  std::istringstream in(text);
  bool on = false;
  in >> std::boolalpha >> on;
  // Without this the error state of a failed first extraction would keep the numeric attempt from
  // reading anything.
  in.clear();
  in >> std::noboolalpha >> on;
  return on;
}

// "USB Name:" has 9 characters and gets 21 spaces; a label of 30 or more runs straight into its
// value.
std::string LabelLine(const std::string& label, const std::string& value) {
  std::string line = "\t" + label;
  if (label.size() < kLabelWidth) line.append(kLabelWidth - label.size(), ' ');
  return line + value + "\n";
}

std::string FormatDeviceTable(const std::vector<DeviceRecord>& records) {
  size_t widths[4] = {kMinColumnWidth, kMinColumnWidth, kMinColumnWidth, kMinColumnWidth};
  auto cells = [](const DeviceRecord& r) {
    return std::vector<std::string>{r.serialNumber, r.name, r.status, r.version};
  };
  for (const DeviceRecord& r : records) {
    std::vector<std::string> row = cells(r);
    // A 32-character serial number makes its column 34 wide, so at least two spaces part it from
    // the next cell.
    for (size_t c = 0; c < 4; ++c) widths[c] = std::max(widths[c], row[c].size() + 2);
  }
  std::ostringstream out;
  out << std::left;
  auto line = [&](const std::vector<std::string>& row) {
    for (size_t c = 0; c < 4; ++c) out << std::setw(static_cast<int>(widths[c])) << row[c];
    out << "\n";
  };
  line({"Serial Num", "Name", "Status", "Application Vers"});
  for (const DeviceRecord& r : records) line(cells(r));
  return out.str();
}

// The information block is printed unconditionally, so the caller must have read it; record and
// status are used only when their flags are set.
std::string FormatDeviceInfo(bool recordRead, const DeviceRecord& record, const DeviceInfo& info, bool statusRead,
                             const DeviceStatus& status) {
  std::string out;
  if (recordRead) {
    out += LabelLine("USB Serial Number:", record.serialNumber);
    out += LabelLine("USB Firmware Vers:", record.version);
    out += LabelLine("USB Status:", record.status);
    out += LabelLine("USB Name:", record.name);
    out += LabelLine("USB Discovery Status:", record.discoveryStatus);
    out += "\t\n";
  } else {
    out += "\tError: could not find USB device info\n";
  }
  const uint8_t* app = info.applicationVersion;
  out += LabelLine("Application Firmware:",
                   Decimal(app[0]) + "." + Decimal(app[1]) + "." + Decimal(app[2]) + "." + Decimal(app[3]));
  out += LabelLine("Bootloader Firmware:",
                   Decimal(info.bootloaderVersion[0]) + "." + Decimal(info.bootloaderVersion[1]));
  out += LabelLine("Manufacture Date:", ManufactureDate(info));
  out += LabelLine("Manufacture Revision:",
                   Decimal(info.manufactureRevision[0]) + "." + Decimal(info.manufactureRevision[1]));
  out += LabelLine("ESP32 Enable:", info.Esp32Enabled() ? "true" : "false");
  out += LabelLine("CAN Bus Termination:", info.TerminationOn() ? "true" : "false");
  if (!statusRead) return out;
  out += "\t" + std::string(kLabelWidth, ' ') + "\n";
  out += LabelLine("V+ Supply (V):", Voltage(status.SupplyVPlus()));
  out += LabelLine("5V Supply (V):", Voltage(status.Supply5V()));
  out += LabelLine("CAN Bus Util (%):", std::to_string(static_cast<int8_t>(status.busUtilisation)));
  out += LabelLine("CAN Bus Enable: ", status.CanBusEnabled() ? "true" : "false");
  std::ostringstream flags;
  flags << "0x" << std::hex << status.ResetFlags();
  out += LabelLine("Reset Flags:", flags.str());
  return out;
}

// Only the information block is essential: a failed record or status read shortens the printout
// and still returns 0.
int32_t PrintDeviceInfo(const ParsedOptions& options, const DeviceEnvironment& env) {
  const char* device = options.device.c_str();
  DeviceRecord record;
  std::memset(&record, 0, sizeof record);
  const int32_t recordResult = ReadSelectedDeviceRecord(device, record, env);
  DeviceInfo info;
  const int32_t infoResult = ReadDeviceInfo(device, info, env);
  if (infoResult != 0) return infoResult;
  DeviceStatus status;
  std::memset(&status, 0, sizeof status);
  const int32_t statusResult = ReadDeviceStatus(device, status, env);
  Print(FormatDeviceInfo(recordResult == 0, record, info, statusResult == 0, status));
  return 0;
}

}  // namespace nFctl

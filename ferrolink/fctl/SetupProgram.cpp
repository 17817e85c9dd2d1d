// Starting the adapter's setup program, and the whole-time sleep of the link's retries.
#include <vector>

#include "AdapterLink.h"
#include "vq/zel/osdep/ExternalApplication.h"
#include "vq/zel/osdep/Sleep.h"

namespace nFctl {

void SleepWholeMilliseconds(uint32_t milliseconds) { vq::zel::osdep::SleepMilliseconds(milliseconds); }

int32_t RunSetupProgram(const std::string& interfaceName, const std::string& program) {
  // The support library's child start resets the signal mask and dispositions and marks every
  // descriptor above 2 close-on-exec, so the program inherits neither fctl's signal set-up nor its
  // CAN socket.
  try {
    vq::zel::osdep::ExternalApplication child(vq::zel::osdep::ExternalApplication::kVfork);
    std::vector<vq::zel::WideString> arguments{vq::zel::WideString(interfaceName.c_str())};
    if (!child.Start(vq::zel::WideString(program.c_str()), arguments, true)) return -1;
    if (!child.Wait(-1, false, true)) return -1;
    return child.GetExitCode() == 0 ? 0 : -1;
  } catch (const std::exception&) {
    return -1;  // a name or path the locale cannot convert
  }
}

void AdapterLink::BringUp(const std::string& interfaceName, const std::string& selector, bool log,
                          const std::string& program, const SleepFunction& sleep) {
  constexpr int kAttempts = 11;
  constexpr uint32_t kRetryMs = 500;
  // No device name: the selector follows the colon.
  auto logLine = [&](const char* message) { PrintBusLogLine(nFctl::FormatBusLogLine(message, "", "", selector)); };
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (RunSetupProgram(interfaceName, program) == 0) {
      if (log) logLine("[halcyon] CANbus Successfully Started");
      return;
    }
    if (attempt == 3 && log) logLine("[halcyon] CANbus Failed Bring-up");
    if (attempt < kAttempts) sleep(kRetryMs);
  }
}

}  // namespace nFctl

// ODE's error and debug messages, and the export boundary that turns them into status codes.
//
// Debian's ODE ends the process once its error or debug handler returns (exit on errors, abort on
// debug messages; its argument checks are compiled in). So ODEErrorHandler never returns: it records
// the first message since InitODE as gODEStatus = kOdeError and throws OdeError, which unwinds out of
// ODE, releases the ODE lock and every other lock by RAII, and is caught at the export's boundary.
// The boundary shows the message box there, with no lock held, and answers kOdeError. A full object
// table (ObjectTableFull, HandleRegistry.h) is recorded and answered the same way, without a box.
// Anything else thrown inside an export is answered kOdeError as well; nothing crosses into the
// environment.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace fbode {

// Thrown by ODEErrorHandler. show is set for the first message after InitODE only.
struct OdeError {
  bool show = false;
  std::string caption;  // "ODE ERROR <number>", at most 99 characters
  std::string text;     // the formatted message, at most 999 characters
};

// Makes ODEErrorHandler ODE's error and debug handler. Called once when the ODE lock is first used.
void InstallOdeHandlers();

// InitODE's work: initialise ODE, install the handler for errors and debug messages, clear
// gODEStatus. Returns 0.
int32_t InitOde();

// Sets gODEStatus to kOdeError; true when it was clear, that is for the first error since InitODE.
bool RecordOdeError();

// ODE's error and debug message handler (see above). Never returns.
[[noreturn]] void ODEErrorHandler(int number, const char* message, va_list args);

// The boundary's answer to what an export threw: shows the box of a first ODE message (MessageBoxA:
// no owner window, the text, the caption, the error icon), records a full object table, returns
// kOdeError. Call only from a catch block.
int32_t StatusFromCurrentException() noexcept;

// Runs body and converts anything it throws (see above).
template <class Body>
int32_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return StatusFromCurrentException();
  }
}

}  // namespace fbode

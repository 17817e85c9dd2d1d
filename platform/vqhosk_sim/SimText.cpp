// Thread ids, the captured debugger output, formatting and the halt of the simulated layer.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "SimCommon.h"
#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

// Captures what the driver prints, formats text for it and turns a halt into an exception or an
// abort. Each print appends a copy to gOutput under gMutex, and DebuggerOutput() hands back a
// snapshot. The halt mode is atomic instead, so it is read without the lock.
std::mutex gMutex;
std::vector<std::string> gOutput;
std::atomic<bool> gHaltAborts{false};

}  // namespace

void ResetText() {
  std::lock_guard<std::mutex> lock(gMutex);
  gOutput.clear();
  gHaltAborts = false;
}

std::vector<std::string> DebuggerOutput() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gOutput;
}

void ClearDebuggerOutput() {
  std::lock_guard<std::mutex> lock(gMutex);
  gOutput.clear();
}

void SetHaltAborts(bool aborts) { gHaltAborts = aborts; }

}  // namespace vqhosk_sim

using namespace vqhosk_sim;

extern "C" {

nVQHOSK_tUPtr nVQHOSK100_getThreadID(void) {
  return static_cast<nVQHOSK_tUPtr>(syscall(SYS_gettid));
}

void nVQHOSK100_printToDebugger(const char* text) {
  // The environment is read once, at the first print; later changes have no effect.
  static const bool echo = [] {
    const char* value = std::getenv("VQHOSK_SIM_ECHO");
    return value != nullptr && value[0] == '1';
  }();
  if (echo) std::fputs(text, stderr);
  std::lock_guard<std::mutex> lock(gMutex);
  gOutput.emplace_back(text);
}

nVQHOSK_tI32 nVQHOSK100_vsprintf(char* buffer, const char* format, nVQHOSK_tVaList args) {
  return std::vsprintf(buffer, format, args);
}

nVQHOSK_tI32 nVQHOSK100_vsnPrintf(char* buffer, nVQHOSK_tU32 size, const char* format,
                                  nVQHOSK_tVaList args) {
  int n = std::vsnprintf(buffer, size, format, args);
  // vsnprintf returns the full length without the terminator, so n equal to size is already cut:
  // with size 8, seven characters return 7 and eight return -1.
  if (n < 0 || static_cast<nVQHOSK_tU32>(n) >= size) return -1;
  return n;
}

void nVQHOSK250_halt(const char* component, const char* file, nVQHOSK_tU32 line,
                     const char* text) {
  Halted halted{component != nullptr ? component : "", file != nullptr ? file : "", line,
                text != nullptr ? text : ""};
  if (gHaltAborts) {
    std::fprintf(stderr, "halt: %s %s:%u %s\n", halted.component.c_str(), halted.file.c_str(),
                 halted.line, halted.text.c_str());
    std::abort();
  }
  // The strings were copied into halted, so the exception does not depend on the caller's buffers.
  throw halted;
}

}  // extern "C"

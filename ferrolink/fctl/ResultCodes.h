// fctl's result codes: 0 for success, negative codes of the tool's own, and positive codes 1 to 255
// that are an adapter's negative-reply code passed through unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "DeviceEnvironment.h"

namespace nFctl {

// The code's message, or "Unknown Error(<code>)" for a code without one.
std::string ResultCodeText(int32_t code);

// The whole tool: runs the command line; any exception that reaches here is reported as -2
// ("Invalid input") instead of ending the process with an abort. A failing code is printed as
// "Error value:<code>" and "Error Message:\"<text>\"". Returns the code, whose low eight bits
// become the exit status.
int32_t RunFctl(int argc, const char* const* argv, const DeviceEnvironment& env = DefaultDeviceEnvironment());

}  // namespace nFctl

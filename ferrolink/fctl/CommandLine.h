// RunCommandLine: fctl's front end. Declares the options (cxxopts; unrecognised options are
// skipped), answers help and version itself, fills ParsedOptions and runs exactly one action.
#pragma once

#include <cstdint>

#include "DeviceEnvironment.h"

namespace nFctl {

constexpr const char* kFctlVersion = "1.1.0.0";

// 0, -2 after "Could not parse inputs: <message>" for an option error, -125 after "No Action
// specified." when no action option is present, or ExecuteAction's result. Help (no option
// recognised, or -h) prints the "" and "Action" groups and ends the process with status 0.
int32_t RunCommandLine(int argc, const char* const* argv, const DeviceEnvironment& env = DefaultDeviceEnvironment());

// RunCommandLine up to the help: help is printed, helpShown set and 0 returned, and ending the
// process is left to the caller (RunCommandLine does it), so a fuzz target can run any command line.
int32_t RunCommandLineUpToHelp(int argc, const char* const* argv, const DeviceEnvironment& env, bool& helpShown);

}  // namespace nFctl

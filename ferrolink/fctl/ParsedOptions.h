// The command line's outcome: which action to run (ActionCode) and the option values it reads.
#pragma once

#include <cstdint>
#include <string>

namespace nFctl {

enum ActionCode : int32_t {
  kActionList = 1,
  kActionSetup = 2,
  kActionInfo = 3,
  kActionBlink = 4,
  kActionName = 5,
  kActionFlash = 6,
  kActionReset = 7,
  kActionValidate = 8,
  kActionRunApplication = 9,
  kActionEnterBootloader = 10,
  kActionErase = 11,
  // 12 is not assigned.
  kActionTermination = 13,
  kActionEsp32 = 14,
  kActionCanEnable = 15,
  kActionShortCircuitDetection = 16,
};

struct ParsedOptions {
  std::string device;       // -d, else "*" with -a
  std::string name;         // -n
  std::string flashPath;    // -f
  std::string switchValue;  // --termination, --esp32, --phyen or --sd
  bool verbose = false;
  int32_t count = 1;        // -1: until the first failure
  uint32_t delayMs = 0;     // read as signed 32-bit: 2^31 and above make no pause
  uint32_t payload = 1;
};

}  // namespace nFctl

// DeviceEnvironment: where the device operations find the system. The tool always uses the fixed
// sysfs root, the real system calls, the fixed setup program and whole-time sleeps; tests give their
// own (a temporary sysfs tree, the simulated driver, a recording script, a recorded sleep).
#pragma once

#include <string>

#include "AdapterLink.h"
#include "DeviceList.h"
#include "LinkSystem.h"

namespace nFctl {

struct DeviceEnvironment {
  std::string sysfsRoot = DeviceList::kSysfsRoot;
  LinkSystem* system = &RealLinkSystem();
  std::string setupProgram = kSetupProgram;
  SleepFunction sleep = SleepWholeMilliseconds;
};

// The fixed paths and the real system.
const DeviceEnvironment& DefaultDeviceEnvironment();

}  // namespace nFctl

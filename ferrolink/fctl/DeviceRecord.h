// DeviceRecord: one adapter as its USB descriptors state it in sysfs.
#pragma once

namespace nFctl {

struct DeviceRecord {
  char status[100];           // "Application", "Bootloader", "Invalid" or "Unknown"
  char name[100];
  char serialNumber[100];     // 32 hexadecimal characters for a real adapter
  char version[16];           // firmware version "xx.y.z"
  char discoveryStatus[100];  // printed by the info action; discovery leaves it empty
};
static_assert(sizeof(DeviceRecord) == 416, "five fixed text fields");

// A record from a lookup: all zero with found false when nothing matched.
struct DeviceLookup {
  DeviceRecord record;
  bool found;
};

}  // namespace nFctl

// DeviceList: the adapters attached, as read from the USB device directories of sysfs.
//
// Records stay in the order the directory listed them. A mutex guards the records: snapshots and
// lookups hold it for their whole run, a refresh only to swap in the records it read, so one thread
// may refresh while others look records up.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceRecord.h"

namespace nFctl {

class DeviceList {
 public:
  static constexpr const char* kSysfsRoot = "/sys/bus/usb/devices";

  // sysfsRoot: the directory of USB device entries; the fixed path unless a test gives its own.
  explicit DeviceList(std::string sysfsRoot = kSysfsRoot);

  // Reads every adapter below the root. -1 when the root does not open (the records stay as they
  // were); otherwise 0, with entries that are not adapters or whose attributes do not read left out.
  int32_t Refresh();

  std::vector<DeviceRecord> Snapshot() const;
  // The first record whose serial number (name) equals text; "*" takes the first record.
  DeviceLookup FindBySerial(const std::string& text) const;
  DeviceLookup FindByName(const std::string& text) const;

  const std::string& Root() const { return root_; }

 private:
  DeviceLookup FindBy(const std::string& text, bool bySerial) const;

  std::string root_;
  mutable std::mutex lock_;
  std::vector<DeviceRecord> records_;
};

}  // namespace nFctl

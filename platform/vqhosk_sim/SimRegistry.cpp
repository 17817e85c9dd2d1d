// Driver registration and the registries of device interfaces and properties.
#include <cstring>
#include <sstream>

#include "SimCommon.h"
#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

// Plays the kernel's side of driver registration and remembers what the driver publishes.
// Registration stores the driver, then runs its add-device callback once per device handle; from
// inside those calls the driver registers interfaces and properties, which become records here.
// Unregistration tears the devices down and forgets the driver last. gMutex guards the lists and
// is not recursive, so it is released around every driver callback. Misuse goes to ReportError.
struct InterfaceRecord {
  InterfaceInfo info;
  void* context;
  // Cleared on unregistration while the record stays, which is how a second unregistration is told
  // from an unknown handle.
  bool live;
};
// Needs the same info.handle and live members as InterfaceRecord, because Unregister and LiveInfos
// are templates over both.
struct PropertyRecord {
  PropertyInfo info;
  bool live;
};

std::mutex gMutex;
nVQHOSK100_tDriver* gDriver = nullptr;
std::vector<void*> gDevices;
std::vector<int32_t> gAddResults;
std::vector<InterfaceRecord> gInterfaces;
std::vector<PropertyRecord> gProperties;
std::vector<nVQHOSK_tInterfaceHandle> gNotifications;
uintptr_t gNextHandle = 0x1000;
uint32_t gDeviceCountOverride = 0;
int32_t gRegistrationResult = 0;
FailCounter gFailInterface;
FailCounter gFailProperty;

// Interface, property and device handles come from one sequence, so a handle of one kind can never
// be mistaken for another.
uintptr_t NextHandleLocked() {
  // The caller holds gMutex. The first handle is 0x1010, the next 0x1020.
  gNextHandle += 0x10;
  return gNextHandle;
}

std::string HandleText(const void* handle) {
  std::ostringstream out;
  out << handle;
  return out.str();
}

// Null is ignored; an unknown handle or a second unregistration is a driver fault.
template <typename Record, typename Handle>
void Unregister(std::vector<Record>& records, Handle handle, const char* kind) {
  if (handle == nullptr) return;
  std::lock_guard<std::mutex> lock(gMutex);
  for (auto& record : records) {
    if (record.info.handle == handle) {
      if (!record.live) ReportError(std::string(kind) + " unregistered twice: " + HandleText(handle));
      record.live = false;
      return;
    }
  }
  ReportError(std::string("unregistration of an unknown ") + kind + " handle " + HandleText(handle));
}

template <typename Record>
auto LiveInfos(const std::vector<Record>& records) {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<decltype(Record::info)> out;
  for (const auto& record : records) {
    if (record.live) out.push_back(record.info);
  }
  return out;
}

}  // namespace

// Drops the driver without calling removeDevice or deleteDevice. gNextHandle keeps running, so a
// handle from before the reset cannot match a later record.
void ResetRegistry() {
  std::lock_guard<std::mutex> lock(gMutex);
  gDriver = nullptr;
  gDevices.clear();
  gAddResults.clear();
  gInterfaces.clear();
  gProperties.clear();
  gNotifications.clear();
  gDeviceCountOverride = 0;
  gRegistrationResult = 0;
  gFailInterface.Arm(0);
  gFailProperty.Arm(0);
}

void SetRegistrationResult(int32_t result) {
  std::lock_guard<std::mutex> lock(gMutex);
  gRegistrationResult = result;
}

void FailNthInterfaceRegistration(uint32_t n) { gFailInterface.Arm(n); }
void FailNthPropertyRegistration(uint32_t n) { gFailProperty.Arm(n); }

void SetDeviceCountOverride(uint32_t count) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Stays in force for later registrations until it is set to 0 or the registry is reset.
  gDeviceCountOverride = count;
}

std::vector<InterfaceInfo> Interfaces() { return LiveInfos(gInterfaces); }
std::vector<PropertyInfo> Properties() { return LiveInfos(gProperties); }

std::vector<nVQHOSK_tInterfaceHandle> Notifications() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gNotifications;
}

bool DriverRegistered() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gDriver != nullptr;
}

std::vector<void*> Devices() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gDevices;
}

std::vector<int32_t> AddDeviceResults() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gAddResults;
}

nVQHOSK100_tDriver* RegisteredDriver() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gDriver;
}

bool InterfaceOpenContext(nVQHOSK_tInterfaceHandle handle, void** context) {
  std::lock_guard<std::mutex> lock(gMutex);
  for (const auto& record : gInterfaces) {
    // A false result leaves *context untouched, which separates a missing interface from one
    // registered with a null context.
    if (record.live && record.info.handle == handle) {
      *context = record.context;
      return true;
    }
  }
  return false;
}

}  // namespace vqhosk_sim

using namespace vqhosk_sim;

extern "C" {

nVQHOSK_tI32 nVQHOSK200_registerSimulatedDeviceDriver(nVQHOSK100_tDriver* driver,
                                                      nVQHOSK_tU32 deviceCount) {
  int32_t result;
  uint32_t count;
  std::vector<nVQHOSK_tDeviceHandle> handles;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gDriver != nullptr) {
      ReportError("a second driver registered while one is registered");
      return -51000;
    }
    result = gRegistrationResult;
    // A negative result refuses before the driver is stored; a positive one, say 3, goes on
    // through the add-device calls and is returned at the end.
    if (result < 0) return result;
    // Set before the callbacks, because interface registration compares its driver with gDriver.
    gDriver = driver;
    gAddResults.clear();
    count = gDeviceCountOverride != 0 ? gDeviceCountOverride : deviceCount;
    for (uint32_t i = 0; i < count; ++i) {
      handles.push_back(reinterpret_cast<nVQHOSK_tDeviceHandle>(NextHandleLocked()));
    }
  }
  // The driver registers interfaces and properties from inside add-device: no lock held here.
  for (nVQHOSK_tDeviceHandle handle : handles) {
    // The slot starts out holding the device handle and the driver replaces it with its own
    // object, so an unchanged slot after success means no object was supplied.
    void* slot = handle;
    int dummyInfo = 0;
    int32_t added = driver->addDevice(&dummyInfo, nullptr, &slot);
    {
      std::lock_guard<std::mutex> lock(gMutex);
      gAddResults.push_back(added);
    }
    // Any non-zero result counts as failure, positive ones included. The callback must then null
    // the slot: even the untouched handle is reported.
    if (added != 0) {
      if (slot != nullptr) ReportError("add-device failed but left a device in its slot");
      continue;
    }
    if (slot == nullptr || slot == handle) {
      ReportError("add-device succeeded without a device object");
      continue;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    gDevices.push_back(slot);
  }
  // Failed add-device calls do not alter this result; they show in gAddResults.
  return result;
}

void nVQHOSK200_unregisterSimulatedDeviceDriver(nVQHOSK100_tDriver* driver) {
  std::vector<void*> devices;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The null test matters when nothing is registered: gDriver is null then and would equal a
    // null argument.
    if (gDriver != driver || driver == nullptr) {
      ReportError("unregistration of a driver that is not registered");
      return;
    }
    // Taking the list lets the callbacks run unlocked, and Devices() is already empty while they
    // do.
    devices.swap(gDevices);
  }
  // Last added goes first, and each device is removed before it is deleted.
  for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
    driver->removeDevice(*it);
    driver->deleteDevice(*it);
  }
  std::lock_guard<std::mutex> lock(gMutex);
  gDriver = nullptr;
}

nVQHOSK_tInterfaceHandle nVQHOSK240_registerDeviceInterface(nVQHOSK100_tDriver* driver,
                                                            nVQHOSK_tDeviceHandle device,
                                                            const char* name, nVQHOSK_tU32 index,
                                                            void* openContext) {
  // An injected failure uses up no handle and leaves no record.
  if (gFailInterface.Fails()) return nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  // Reported, yet the interface is still recorded and gets a handle.
  if (driver != gDriver) ReportError("interface registered for a driver that is not registered");
  InterfaceRecord record;
  record.info.handle = reinterpret_cast<nVQHOSK_tInterfaceHandle>(NextHandleLocked());
  record.info.device = device;
  record.info.name = name != nullptr ? name : "";
  record.info.index = index;
  record.info.notified = false;
  record.context = openContext;
  record.live = true;
  gInterfaces.push_back(record);
  return record.info.handle;
}

void nVQHOSK200_unregisterDeviceInterface(nVQHOSK_tInterfaceHandle handle) {
  Unregister(gInterfaces, handle, "interface");
}

nVQHOSK_tPropertyHandle nVQHOSK200_registerProperty(nVQHOSK_tU32 scope, void* owner,
                                                    const char* name, const void* value,
                                                    nVQHOSK_tU32 size) {
  if (gFailProperty.Fails()) return nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  PropertyRecord record;
  record.info.handle = reinterpret_cast<nVQHOSK_tPropertyHandle>(NextHandleLocked());
  record.info.scope = scope;
  record.info.owner = owner;
  record.info.name = name != nullptr ? name : "";
  const auto* bytes = static_cast<const uint8_t*>(value);
  // The bytes are copied, so the caller may reuse its buffer. A null value or zero size leaves the
  // stored value empty.
  if (size != 0 && bytes != nullptr) record.info.value.assign(bytes, bytes + size);
  record.live = true;
  gProperties.push_back(record);
  return record.info.handle;
}

void nVQHOSK200_unregisterProperty(nVQHOSK_tPropertyHandle handle) {
  Unregister(gProperties, handle, "property");
}

void nVQHOSK240_notifyUserspaceAddEvent(nVQHOSK_tInterfaceHandle handle) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Logged before the lookup, so Notifications() also shows handles that match no live interface,
  // and repeats.
  gNotifications.push_back(handle);
  for (auto& record : gInterfaces) {
    if (record.live && record.info.handle == handle) {
      record.info.notified = true;
      return;
    }
  }
  ReportError("add-notification for an interface that is not registered");
}

}  // extern "C"

// The device operations: one complete operation per action. Each refreshes a fresh device list,
// opens a link on the selector (a serial number, a name, or "*" for the first adapter), issues its
// requests and closes the link again; nothing stays open between operations.
//
// Result: the refresh's -1 when the sysfs USB device directory does not open, else -102 when the
// adapter was not found or its interface did not open, else the requests' codes (0 on success).
// Outputs are written only on success. A null selector or name throws std::logic_error; an invalid
// UTF-8 name std::range_error; a failed lock std::system_error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceEnvironment.h"
#include "DeviceRecord.h"
#include "DeviceRecords.h"
#include "FieldUpgrade.h"

namespace nFctl {

// No link: the refresh's result; records replaced by the list on success.
int32_t ListDevices(std::vector<DeviceRecord>& records, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t ReadSelectedDeviceRecord(const char* selector, DeviceRecord& record,
                                 const DeviceEnvironment& env = DefaultDeviceEnvironment());
// Runs the setup program on the adapter's interface: 0, or -102 for any failure.
int32_t SetupDevice(const char* selector, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t ReadDeviceInfo(const char* selector, DeviceInfo& info, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t ReadDeviceStatus(const char* selector, DeviceStatus& status,
                         const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t BlinkDevice(const char* selector, uint32_t payloadLength, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t SetDeviceName(const char* selector, const char* name, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t ResetDevice(const char* selector, const DeviceEnvironment& env = DefaultDeviceEnvironment());
// Sets the reporter's verbose flag first; a confirmed application sets its text to
// "Application Successfully Validated".
int32_t ValidateApplication(const char* selector, bool& valid, bool verbose,
                            const DeviceEnvironment& env = DefaultDeviceEnvironment());
// Neither waits for the adapter to come back.
int32_t RunApplication(const char* selector, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t EnterBootloader(const char* selector, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t EraseDevice(const char* selector, uint16_t count, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t SetTermination(const char* selector, bool on, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t SetEsp32Enable(const char* selector, bool on, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t SetCanEnable(const char* selector, bool on, const DeviceEnvironment& env = DefaultDeviceEnvironment());
int32_t SetShortCircuitDetection(const char* selector, bool on, const DeviceEnvironment& env = DefaultDeviceEnvironment());
// The setting read back: 1 on, 0 off.
int32_t GetShortCircuitDetection(const char* selector, uint8_t& setting,
                                 const DeviceEnvironment& env = DefaultDeviceEnvironment());

}  // namespace nFctl

// The module's entry and exit, its driver record, and the callbacks the layer calls. Each callback
// turns the layer's call into framework and CAN device operations and hands back the final status
// through the framework-to-layer table.
//
// Loading: init_module -> driver start (static start-up, CAN clocks, registration of two devices)
// -> the layer adds each device through the add-device callback. Unloading: cleanup_module -> the
// clean-up callback -> unregistration, during which the layer removes and deletes each device ->
// static tear-down.
#pragma once

#include "vqembcanzynqk/vqtessa/Types.h"

namespace nVQEMBCANZYNQK000 {

constexpr u32 kDeviceCount = 2;
extern const char kDriverName[];

// The driver record the layer knows the driver by (64 bytes on the controller).
nVQHOSK100_tDriver& driverRecord();
// The record while the driver is registered, else null.
nVQHOSK100_tDriver* registeredDriver();

// The nine "VQ_<key>=<value>" texts of the module's version table, null-terminated.
const char* const* versionTexts();
// The module information a kernel build carries: description, name, dependency.
const char* const* moduleInfo();
// Kept for the layer's native-driver interface; nothing calls them.
void* registerNativeDriver();
void unregisterNativeDriver();

namespace nVQTESSA000 {

// Static start-up, clock set-up, registration; the layer's result (negative: failure) or a mapped
// framework failure.
i32 nVQTESSA200_driverEntry(nVQHOSK100_tDriver* driver);

i32 nVQTESSA100_hoskcbAddDevice(void* deviceInfo, void* data, void** device);
void nVQTESSA100_hoskcbRemoveDevice(void* device);
void nVQTESSA100_hoskcbDeleteDevice(void* device);
i32 nVQTESSA100_hoskcbOpen(void* unused, void** context);
void nVQTESSA100_hoskcbClose(void* session);
i32 nVQTESSA100_hoskcbRead(void* session, nVQHOSK_tUserAddress buffer, u32 count, void* unused,
                           u32* bytesDone);
i32 nVQTESSA100_hoskcbWrite(void* session, nVQHOSK_tUserAddress buffer, u32 count, void* unused,
                            u32* bytesDone);
i32 nVQTESSA100_hoskcbIoctl(void* session, u32 code, nVQHOSK_tUserAddress argument);
i32 nVQTESSA100_hoskcbMapMemory(void* session, u32 key, nVQHOSK_tUserMemMap map, u32* mapped,
                                void** mapObject);
void nVQTESSA100_hoskcbUnmapMemory(void* mapObject);
void nVQTESSA100_hoskcbCleanupModule(nVQHOSK100_tDriver* driver);

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

// A registration result the layer reports as positive counts as success: the layer fails only with
// negative codes, and a load that failed would leave the driver registered with freed code.
extern "C" int init_module(void);
extern "C" void cleanup_module(void);

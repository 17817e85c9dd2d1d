// The kernel adaptation layer `vqhosk`: the only way the CAN driver reaches the kernel.
//
// The layer is a separate kernel module; the driver imports the functions below and hands the layer
// a driver record full of callbacks. On this machine the layer is simulated in user space
// (platform/vqhosk_sim/), so the same driver sources run in tests.
//
// This header is freestanding: it includes nothing and relies only on compiler-provided type macros,
// so it builds with -nostdinc. Record layouts are the layer's; the driver fills them by name.
//
// Status results are the layer's own codes (0 success, negative failure). Handles are opaque; a null
// handle means the registration failed.
//
// Requirements on the layer that the driver relies on:
// - A timed wait's expiry callback never runs after the wait has returned. The callback may run
//   while the wait is still blocked; the wait returns only once a running callback has finished.
// - A single-use event's storage is not touched by the layer after the wait on it has returned.
// - Callbacks of different handles may run at the same time; a handle's close runs after its other
//   callbacks have returned, and a map object's unmap after its map.
#pragma once

typedef __UINT8_TYPE__ nVQHOSK_tU8;
typedef __UINT16_TYPE__ nVQHOSK_tU16;
typedef __UINT32_TYPE__ nVQHOSK_tU32;
typedef __UINT64_TYPE__ nVQHOSK_tU64;
typedef __INT32_TYPE__ nVQHOSK_tI32;
typedef __INT64_TYPE__ nVQHOSK_tI64;
typedef __UINTPTR_TYPE__ nVQHOSK_tUPtr;
typedef __SIZE_TYPE__ nVQHOSK_tSize;
typedef __builtin_va_list nVQHOSK_tVaList;

// An address in the calling process's address space; only ever passed back to the layer.
typedef nVQHOSK_tUPtr nVQHOSK_tUserAddress;

typedef struct nVQHOSK_sModule* nVQHOSK_tModule;
typedef struct nVQHOSK_sDevice* nVQHOSK_tDeviceHandle;
typedef struct nVQHOSK_sInterface* nVQHOSK_tInterfaceHandle;
typedef struct nVQHOSK_sProperty* nVQHOSK_tPropertyHandle;
typedef struct nVQHOSK_sUserMemMap* nVQHOSK_tUserMemMap;
typedef struct nVQHOSK_sPageList* nVQHOSK_tPageList;
typedef struct nVQHOSK_sSpinLock* nVQHOSK_tSpinLock;
typedef struct nVQHOSK_sMutex* nVQHOSK_tMutex;

struct nVQHOSK100_tDriver;

// Callbacks from the layer into the driver. Results are layer codes.
typedef nVQHOSK_tI32 (*nVQHOSK100_tOpenCallback)(void* unused, void** context);
typedef void (*nVQHOSK100_tCloseCallback)(void* session);
typedef nVQHOSK_tI32 (*nVQHOSK100_tTransferCallback)(void* session, nVQHOSK_tUserAddress buffer,
                                                     nVQHOSK_tU32 count, void* unused,
                                                     nVQHOSK_tU32* bytesDone);
typedef nVQHOSK_tI32 (*nVQHOSK100_tIoctlCallback)(void* session, nVQHOSK_tU32 code,
                                                  nVQHOSK_tUserAddress argument);
typedef void (*nVQHOSK100_tCleanupCallback)(nVQHOSK100_tDriver* driver);
// `device` holds the layer's device handle on entry and the driver's device object (or null) on
// return.
typedef nVQHOSK_tI32 (*nVQHOSK100_tAddDeviceCallback)(void* deviceInfo, void* data, void** device);
typedef void (*nVQHOSK100_tDeviceCallback)(void* device);
// On success with `mapped` set to 1, `mapObject` is what the layer hands to the unmap callback.
typedef nVQHOSK_tI32 (*nVQHOSK100_tMapCallback)(void* session, nVQHOSK_tU32 key,
                                                nVQHOSK_tUserMemMap map, nVQHOSK_tU32* mapped,
                                                void** mapObject);
typedef void (*nVQHOSK100_tUnmapCallback)(void* mapObject);

// The driver record (64 bytes on the controller). Words the driver does not fill stay 0.
struct nVQHOSK100_tDriver {
  void* reserved0;
  void* reserved1;
  nVQHOSK_tModule module;
  const char* name;
  void* reserved4;
  nVQHOSK100_tOpenCallback open;
  nVQHOSK100_tCloseCallback close;
  nVQHOSK100_tTransferCallback read;
  nVQHOSK100_tTransferCallback write;
  nVQHOSK100_tIoctlCallback ioctl;
  nVQHOSK100_tCleanupCallback cleanupModule;
  nVQHOSK100_tAddDeviceCallback addDevice;
  nVQHOSK100_tDeviceCallback removeDevice;
  nVQHOSK100_tMapCallback mapMemory;
  nVQHOSK100_tUnmapCallback unmapMemory;
  nVQHOSK100_tDeviceCallback deleteDevice;
};

// The device information record (72 bytes on the controller) that a device is built from.
struct nVQHOSK100_tDeviceInfo {
  void* reserved0;
  void* deviceObject;  // the driver's device object, written by the device itself
  nVQHOSK_tDeviceHandle deviceHandle;
  void* reserved3;
  const char* driverName;
  void* reserved5[11];
  void* physicalDevice;
  void* reserved17;
};

// A single-use event lives in the waiter's own storage; the layer keeps its state inside.
struct nVQHOSK100_tSingleUseEvent {
  nVQHOSK_tUPtr state[4];
};

// Called once, from the layer's timer context, when a timed wait expires before its event is released.
struct nVQHOSK100_tTimeoutCallback {
  void (*callback)(void* context);
  void* context;
};

enum {
  kVQHOSKPropertyScopeDevice = 0,
  kVQHOSKPropertyScopeBus = 1,
  kVQHOSKPropertyScopeInterface = 2,
  kVQHOSKAccessWritable = 2,  // bit of the user map's access mode
};

#define VQHOSK_NORETURN __attribute__((noreturn))

extern "C" {

// Registration: calls the add-device callback once per device; negative = failure.
nVQHOSK_tI32 nVQHOSK200_registerSimulatedDeviceDriver(nVQHOSK100_tDriver* driver,
                                                      nVQHOSK_tU32 deviceCount);
void nVQHOSK200_unregisterSimulatedDeviceDriver(nVQHOSK100_tDriver* driver);

// Device interfaces and properties: a null handle is a failure; unregistering null does nothing.
nVQHOSK_tInterfaceHandle nVQHOSK240_registerDeviceInterface(nVQHOSK100_tDriver* driver,
                                                            nVQHOSK_tDeviceHandle device,
                                                            const char* name, nVQHOSK_tU32 index,
                                                            void* openContext);
void nVQHOSK200_unregisterDeviceInterface(nVQHOSK_tInterfaceHandle handle);
nVQHOSK_tPropertyHandle nVQHOSK200_registerProperty(nVQHOSK_tU32 scope, void* owner,
                                                    const char* name, const void* value,
                                                    nVQHOSK_tU32 size);
void nVQHOSK200_unregisterProperty(nVQHOSK_tPropertyHandle handle);
void nVQHOSK240_notifyUserspaceAddEvent(nVQHOSK_tInterfaceHandle handle);

// Memory.
void* nVQHOSK100_malloc(nVQHOSK_tSize size);
void nVQHOSK100_free(void* block);
void nVQHOSK180_memCpy(void* destination, const void* source, nVQHOSK_tSize size);
void nVQHOSK180_memMove(void* destination, const void* source, nVQHOSK_tSize size);
void nVQHOSK240_memSet(void* destination, int value, nVQHOSK_tSize size);
nVQHOSK_tU32 nVQHOSK100_getPageSize(void);

// Registers: null = the mapping failed.
void* nVQHOSK100_mapPhysicalToKernel(nVQHOSK_tU64 physical, nVQHOSK_tU32 size);
void nVQHOSK100_unmapPhysicalFromKernel(void* address, nVQHOSK_tU32 size);
nVQHOSK_tU32 nVQHOSK100_memoryRead32(const void* address);
void nVQHOSK100_memoryWrite32(void* address, nVQHOSK_tU32 value);

// User memory maps handed to the map callback.
nVQHOSK_tU32 nVQHOSK220_tUserMemMap_getSize(nVQHOSK_tUserMemMap map);
nVQHOSK_tUserAddress nVQHOSK220_tUserMemMap_getVirtualAddress(nVQHOSK_tUserMemMap map);
nVQHOSK_tU32 nVQHOSK220_tUserMemMap_getAccessMode(nVQHOSK_tUserMemMap map);
nVQHOSK_tI32 nVQHOSK230_tUserMemMap_mapPhysicalAddress(nVQHOSK_tUserMemMap map,
                                                       nVQHOSK_tU64 physical, nVQHOSK_tU32 pages,
                                                       nVQHOSK_tU32 flag);
nVQHOSK_tI32 nVQHOSK220_tUserMemMap_mapPageList(nVQHOSK_tUserMemMap map, nVQHOSK_tPageList pages,
                                                nVQHOSK_tU32 firstPage, nVQHOSK_tU32 pageCount);

// Page lists: null = failure.
nVQHOSK_tPageList nVQHOSK220_tPageList_createFromAllocation(nVQHOSK_tU32 pages, nVQHOSK_tU32 flags);
nVQHOSK_tPageList nVQHOSK1_tPageList_createFromAllocationNUMA(nVQHOSK_tU32 pages,
                                                              nVQHOSK_tU32 flags, nVQHOSK_tI32 node);
void nVQHOSK220_tPageList_destroy(nVQHOSK_tPageList pages);

// ioctl buffer copies: inbound negative = fault, outbound non-zero = fault (layer codes).
nVQHOSK_tI32 nVQHOSK100_replicateInboundIOControlBuffer(void* destination,
                                                        nVQHOSK_tUserAddress source,
                                                        nVQHOSK_tU32 size);
nVQHOSK_tI32 nVQHOSK100_replicateOutboundIOControlBuffer(nVQHOSK_tUserAddress destination,
                                                         const void* source, nVQHOSK_tU32 size);

// Locks: null = creation failed.
nVQHOSK_tSpinLock nVQHOSK100_createSpinLock(void);
void nVQHOSK100_destroySpinLock(nVQHOSK_tSpinLock lock);
nVQHOSK_tUPtr nVQHOSK110_acquireSpinLockInterrupt(nVQHOSK_tSpinLock lock);
void nVQHOSK110_releaseSpinLockInterrupt(nVQHOSK_tSpinLock lock, nVQHOSK_tUPtr state);
void nVQHOSK100_acquireSpinLockDPC(nVQHOSK_tSpinLock lock);
void nVQHOSK100_releaseSpinLockDPC(nVQHOSK_tSpinLock lock);
nVQHOSK_tMutex nVQHOSK150_createMutex(void);
void nVQHOSK150_destroyMutex(nVQHOSK_tMutex mutex);
void nVQHOSK150_acquireMutex(nVQHOSK_tMutex mutex);
void nVQHOSK150_releaseMutex(nVQHOSK_tMutex mutex);

// Single-use events. Time-outs are in timer counts; the interruptible waits return a negative value
// when a signal ended them.
void nVQHOSK100_initializeSingleUseEvent(nVQHOSK100_tSingleUseEvent* event);
void nVQHOSK100_releaseSingleUseEvent(nVQHOSK100_tSingleUseEvent* event);
void nVQHOSK100_waitForSingleUseEvent(nVQHOSK100_tSingleUseEvent* event);
nVQHOSK_tI32 nVQHOSK100_waitForSingleUseEventInterruptible(nVQHOSK100_tSingleUseEvent* event);
void nVQHOSK100_waitForSingleUseEventTimeout(nVQHOSK100_tSingleUseEvent* event,
                                             nVQHOSK_tU64 timeout,
                                             nVQHOSK100_tTimeoutCallback* onExpiry);
nVQHOSK_tI32 nVQHOSK100_waitForSingleUseEventTimeoutInterruptible(
    nVQHOSK100_tSingleUseEvent* event, nVQHOSK_tU64 timeout, nVQHOSK100_tTimeoutCallback* onExpiry);

// Time and text.
nVQHOSK_tU64 nVQHOSK100_getTimerInterval(void);  // nanoseconds per timer count
nVQHOSK_tU64 nVQHOSK110_getTimerCount(void);
nVQHOSK_tUPtr nVQHOSK100_getThreadID(void);
void nVQHOSK100_printToDebugger(const char* text);
nVQHOSK_tI32 nVQHOSK100_vsprintf(char* buffer, const char* format, nVQHOSK_tVaList args);
// -1 when the text did not fit; the buffer then holds as much as fitted, NUL-terminated.
nVQHOSK_tI32 nVQHOSK100_vsnPrintf(char* buffer, nVQHOSK_tU32 size, const char* format,
                                  nVQHOSK_tVaList args);
VQHOSK_NORETURN void nVQHOSK250_halt(const char* component, const char* file, nVQHOSK_tU32 line,
                                     const char* text);

}  // extern "C"

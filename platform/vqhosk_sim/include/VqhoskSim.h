// Test controls and client API of the simulated kernel adaptation layer (libvqhosk_sim).
//
// The library implements every function of vqembcanzynqk/vqhosk.h in user space, so a driver built
// against that header runs inside a test process. It simulates the layer and the hardware behind it,
// never the driver's own logic:
// - driver registration, which calls the add-device callback once per device with a fresh handle;
// - registries of device interfaces and properties, with recorded add-notifications;
// - kernel memory with leak accounting, a simulated physical bus (the 64 KiB system-level control
//   block at 0xF8000000, with its lock), and a 32-bit simulated user address space;
// - spin locks and mutexes over the host's mutexes, single-use events on a virtual clock.
//
// Every control below is thread-safe. "Fail the n-th" controls count calls from the moment they are
// set: n = 1 fails the next call; 0 disables the injection. Faults the layer would never tolerate
// (unbalanced frees, double unregistrations, a spin lock released with a wrong state) are recorded in
// Errors(); a test that ends with a non-empty list has found a driver fault.
//
// The client API does what user space and the kernel would: load and unload the module, list the
// published interfaces and properties, open, ioctl, read, write, map, unmap and close. Client calls
// run the driver's callbacks on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vqembcanzynqk/vqhosk.h"

namespace vqhosk_sim {

// Back to the power-on state: no module, nothing registered or allocated, clock 0, no injections.
// Objects still alive from an earlier test are forgotten, not freed.
void Reset();

// True while a "fail the n-th" injection has not been reached yet: a run that ends with it still
// pending made fewer calls than n.
bool InjectionPending();

// Faults recorded since the last Reset or ClearErrors.
std::vector<std::string> Errors();
void ClearErrors();

// --- Module loading (the kernel's part) -------------------------------------------------------
struct ModuleEntry {
  int (*init)();
  void (*cleanup)();
};
// Runs the module's init; a non-zero result leaves the module unloaded. A module that fails its load
// while its driver stays registered is recorded as an error: the layer would call into freed code.
int LoadModule(ModuleEntry entry);
// Refused (false) while handles are open, as the kernel's module reference count does. Otherwise runs
// the module's clean-up and records whatever it left registered as an error.
bool UnloadModule();
bool ModuleLoaded();

// --- Registration -------------------------------------------------------------------------------
// The result registration reports: negative refuses it (no device is added), positive registers the
// driver and reports a warning-like value, 0 is the default.
void SetRegistrationResult(int32_t result);
void FailNthInterfaceRegistration(uint32_t n);
void FailNthPropertyRegistration(uint32_t n);
// Number of add-device callbacks the next registration makes (default: the count the driver asks for;
// 0 restores that).
void SetDeviceCountOverride(uint32_t count);

struct InterfaceInfo {
  nVQHOSK_tInterfaceHandle handle;
  nVQHOSK_tDeviceHandle device;
  std::string name;
  uint32_t index;
  bool notified;  // the add-notification arrived
};
struct PropertyInfo {
  nVQHOSK_tPropertyHandle handle;
  uint32_t scope;
  void* owner;
  std::string name;
  std::vector<uint8_t> value;  // copied at registration
};
// Registered and not unregistered, in registration order.
std::vector<InterfaceInfo> Interfaces();
std::vector<PropertyInfo> Properties();
std::vector<nVQHOSK_tInterfaceHandle> Notifications();
bool DriverRegistered();
// Device objects the driver placed in the add-device slots, in add order.
std::vector<void*> Devices();
// What each add-device callback of the last registration returned, in call order.
std::vector<int32_t> AddDeviceResults();

// --- Memory -------------------------------------------------------------------------------------
void FailNthAllocation(uint32_t n);
uint64_t AllocationCalls();
size_t LiveAllocations();
constexpr uint32_t kPageSize = 4096;

// --- Physical bus -------------------------------------------------------------------------------
constexpr uint64_t kControlBlockBase = 0xF8000000u;
constexpr uint32_t kControlBlockSize = 0x10000u;
constexpr uint32_t kLockRegister = 0x004;        // writing kLockKey locks the block
constexpr uint32_t kUnlockRegister = 0x008;      // writing kUnlockKey unlocks it
constexpr uint32_t kLockStatusRegister = 0x00C;  // reads 1 while locked
constexpr uint32_t kLockKey = 0x767B;
constexpr uint32_t kUnlockKey = 0xDF0D;

struct BusAccess {
  bool write;
  uint32_t offset;
  uint32_t value;
  bool ignored;  // a write the locked block dropped
};
// While locked, writes to any register but the lock and unlock registers are dropped.
void SetControlBlockLocked(bool locked);
void SetControlRegister(uint32_t offset, uint32_t value);
uint32_t ControlRegister(uint32_t offset);
std::vector<BusAccess> BusLog();
void FailNthKernelMap(uint32_t n);
size_t LiveKernelMaps();

// --- Simulated user address space (32-bit) -------------------------------------------------------
// Buffers lie apart from one another, so an access past a buffer's end faults.
uint32_t UserAlloc(uint32_t size);
void UserFree(uint32_t address);
bool UserWrite(uint32_t address, const void* bytes, uint32_t size);
bool UserRead(uint32_t address, void* bytes, uint32_t size);
// The layer code the copy functions return for a fault (default -51009).
void SetCopyFaultCode(int32_t code);

struct PhysicalMapCall {
  uint64_t physical;
  uint32_t pages;
  uint32_t flag;
};
struct PageListMapCall {
  nVQHOSK_tPageList pages;
  uint32_t firstPage;
  uint32_t pageCount;
};
void FailNthPageList(uint32_t n);
size_t LivePageLists();

// --- Locks ----------------------------------------------------------------------------------------
void FailNthSpinLock(uint32_t n);
void FailNthMutex(uint32_t n);
size_t LiveSpinLocks();
size_t LiveMutexes();
// Spin-lock acquisitions so far (interrupt and deferred-procedure level), since the last reset.
uint64_t SpinLockAcquisitions();

// --- Events and the virtual clock -----------------------------------------------------------------
constexpr uint64_t kNanosecondsPerCount = 1000;
uint64_t Now();
// Moves the clock on and runs the expiry callbacks of the timed waits that are due, on this thread.
void AdvanceClock(uint64_t counts);
// Waits that are blocked right now (timed or not, interruptible or not).
size_t BlockedWaits();
// Blocks the caller until at least n waits are blocked.
void WaitForBlockedWaits(size_t n);
// Ends every blocked interruptible wait as a signal would; returns how many it ended.
size_t SignalWaiters();

// --- Text, time, halt -----------------------------------------------------------------------------
// Every text the driver printed to the debugger, in order. VQHOSK_SIM_ECHO=1 also copies them to
// standard error.
std::vector<std::string> DebuggerOutput();
void ClearDebuggerOutput();

// What halt throws (the default) so a test can catch a fatal stop.
struct Halted {
  std::string component;
  std::string file;
  uint32_t line;
  std::string text;
};
// true: halt prints its arguments and aborts the process, for death tests.
void SetHaltAborts(bool aborts);

// --- Client (user space) --------------------------------------------------------------------------
// Layer codes the client itself reports, for calls that never reach the driver.
constexpr int32_t kNoSuchHandle = -51105;
constexpr int32_t kNotLoaded = -51106;

// Opens the interface; on success *fd names the handle.
int32_t Open(nVQHOSK_tInterfaceHandle interface, int* fd);
void Close(int fd);
int32_t Ioctl(int fd, uint32_t code, uint32_t argumentAddress);
int32_t Read(int fd, uint32_t address, uint32_t count, uint32_t* done);
int32_t Write(int fd, uint32_t address, uint32_t count, uint32_t* done);

struct Mapping {
  int id = 0;
  uint32_t address = 0;  // in the simulated user space
  uint32_t size = 0;
  std::vector<PhysicalMapCall> physicalCalls;  // what the driver mapped into it
  std::vector<PageListMapCall> pageListCalls;
};
// Maps `size` bytes of the handle with `key`. The result is the driver's; a result of 0 without the
// driver's mapped flag is reported as kNotMapped and leaves nothing mapped.
constexpr int32_t kNotMapped = -51352;
int32_t Map(int fd, uint32_t key, uint32_t size, bool writable, Mapping* mapping);
void Unmap(const Mapping& mapping);
size_t OpenHandles();

}  // namespace vqhosk_sim

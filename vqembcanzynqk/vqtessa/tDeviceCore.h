// tDeviceCore: the root of the framework's device classes. It owns what every device needs: the
// plug-and-play state machine, IO access counting with the gate that holds callers back while IO is
// suspended, session open and close, and the list of pending requests. A concrete device overrides
// the virtual operations it implements; the rest keep the defaults below.
//
// IO states: 0 stopped (accesses fail with -52022), 1 suspended (accesses wait at the gate), 2 running.
// PnP states: 0 NotStarted, 1 Ready, 2 IOSuspended, 3 Sleep, 4 NotPresent (final).
//
// Concurrency: the open session count, the IO access count and the session operation counts are
// atomic. The IO-idle event and the IO gate have spin locks of their own; the device lock, taken at
// deferred-procedure level as the async IO lock, guards the pending request lists and the sessions'
// closing flags. No wait happens with a spin lock held.
#pragma once

#include "vqembcanzynqk/vqtessa/Allocator.h"
#include "vqembcanzynqk/vqtessa/tDMAConfiguration.h"
#include "vqembcanzynqk/vqtessa/tDeviceInterface.h"
#include "vqembcanzynqk/vqtessa/tEvent.h"
#include "vqembcanzynqk/vqtessa/tEventDescriptor.h"
#include "vqembcanzynqk/vqtessa/tPendingRequest.h"
#include "vqembcanzynqk/vqtessa/tSession.h"
#include "vqembcanzynqk/vqtessa/tUserBuffer.h"
#include "vqembcanzynqk/vqtessa/tUserMemoryMap.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

enum tPnPState : u32 {
  kPnPStateNotStarted = 0,
  kPnPStateReady = 1,
  kPnPStateIOSuspended = 2,
  kPnPStateSleep = 3,
  kPnPStateNotPresent = 4,
};

enum tIOState : u32 { kIOStopped = 0, kIOSuspended = 1, kIORunning = 2 };

// "kPnPStateNotStarted" ... "kPnPStateNotPresent"; "invalid" above 4.
const char* pnpStateName(u32 state);

class tDeviceCore : public tAllocated {
 public:
  // PnP state 0, IO stopped, both events set; -52000 when a spin lock cannot be created (the device
  // is still built and its destructor destroys what exists).
  explicit tDeviceCore(tStatus& status);
  virtual ~tDeviceCore();

  virtual tDeviceInterfaceList getDeviceInterfaces();
  virtual tPropertyList getDeviceProperties();
  virtual tSession* openSession(const tEventDescriptor& descriptor, tDeviceInterface* interface,
                                tStatus& status);
  // Marks the session closing and cancels its pending requests.
  virtual void closeSession(const tEventDescriptor& descriptor, tStatus& status);
  virtual void destroySession(const tEventDescriptor& descriptor, tSession* session);
  virtual u32 read(const tEventDescriptor& descriptor, tUserBuffer& buffer, tStatus& status);
  virtual u32 write(const tEventDescriptor& descriptor, tUserBuffer& buffer, tStatus& status);
  virtual u32 ioctl(const tEventDescriptor& descriptor, u32 code, tUserBuffer& in, tUserBuffer& out,
                    tStatus& status);
  virtual void mapMemory(const tEventDescriptor& descriptor, tUserMemoryMap& map, tStatus& status);
  virtual void unmapMemory(const tEventDescriptor& descriptor, tUserMemoryMap& map);
  virtual void startDevice(const tEventDescriptor& descriptor, tStatus& status);
  virtual void stopDevice(const tEventDescriptor& descriptor);
  // Kind above 1 suspends IO (accesses wait); 0 or 1 stops it (waiting accesses fail). Refuses
  // (false) when asked to and sessions are open. Cancels the pending requests.
  virtual bool suspendIO(const tEventDescriptor& descriptor, u32 kind, bool refuseIfOpen);
  virtual void startIO(const tEventDescriptor& descriptor);
  virtual void enterSleep(const tEventDescriptor& descriptor);
  virtual void exitSleep(const tEventDescriptor& descriptor);
  virtual void stopIO(const tEventDescriptor& descriptor);
  virtual void initializeBusAttributes(const tEventDescriptor& descriptor, tStatus& status) = 0;
  virtual void clearBusAttributes() = 0;
  virtual void configureDMA(u32 type, tStatus& status);
  // Grants an access while IO runs (counting it for the session, if any); fails with -52022 while IO
  // is stopped; waits at the gate (interruptibly, up to `timeout`) while it is suspended.
  virtual bool acquireIOAccess(tSession* session, tStatus& status, tTimeout timeout);
  // The last access to end sets the IO-idle event (and the session's idle event).
  virtual void releaseIOAccess(tSession* session);
  virtual void acquireAsyncIOLock();
  virtual void releaseAsyncIOLock();

  // Moves through the state machine until `target` is reached; false when a step refuses or fails,
  // or for state 4, which is final.
  bool setPnPState(const tEventDescriptor& descriptor, u32 target, u32 suspendKind,
                   bool refuseIfOpen, tStatus& status);
  // Waits until no IO access is granted.
  void waitForIOIdle(bool interruptible, tStatus& status, tTimeout timeout);

  // openSession, counted as open when the status holds no failure.
  tSession* open(const tEventDescriptor& descriptor, tDeviceInterface* interface, tStatus& status);
  // closeSession, a wait for the session's operations, the count down, destroySession.
  void close(const tEventDescriptor& descriptor, tStatus& status);

  // -52009 on a closing session; -52022 unless IO runs (the access is not waited for).
  void registerPendingRequest(tPendingRequest& request, tSession* session, tStatus& status);
  // Takes a request that finished out of the lists and releases its access.
  void unregisterPendingRequest(tPendingRequest& request);
  // Asks every pending request of the session (null: of the device) to cancel; one that agrees is
  // unlinked, completed with 0 and its access released.
  void cancelPendingRequests(tSession* session);

  u32 getPnPState() const { return pnpState_; }
  u32 getPreviousPnPState() const { return previousPnPState_; }
  u32 getIOState() const { return atomicLoad(&ioState_); }
  i32 getOpenSessionCount() const { return atomicLoad(&openSessionCount_); }
  i32 getIOAccessCount() const { return atomicLoad(&ioAccessCount_); }
  tDMAConfiguration& getDMAConfiguration() { return dma_; }

 protected:
  void setIOState(u32 state) { atomicStore(&ioState_, state); }
  void openIOGate() { ioGate_.set(); }

 private:
  void moveTo(u32 state);
  // Counts an access when IO runs before and after the count went up; `state` gets what was seen.
  bool enterIfRunning(tSession* session, u32* state);

  nVQHOSK_tSpinLock deviceLock_;
  u32 pnpState_;
  u32 previousPnPState_;
  tEvent ioIdle_;
  i32 openSessionCount_;
  i32 ioAccessCount_;
  tListLink pendingRequests_;
  tEvent ioGate_;
  u32 ioState_;
  tDMAConfiguration dma_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

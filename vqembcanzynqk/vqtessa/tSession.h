// tSession: one per open handle. It counts the operations running through it, so a close can wait
// for them, and carries the requests still pending on it.
#pragma once

#include "vqembcanzynqk/vqtessa/Allocator.h"
#include "vqembcanzynqk/vqtessa/tEvent.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tDeviceInterface;

class tSession : public tAllocated {
 public:
  // Empty pending list, no operations, idle event set; -52000 when its spin lock cannot be created
  // (the session is still built and must be deleted).
  tSession(tDeviceInterface* interface, tStatus& status);
  virtual ~tSession();

  tDeviceInterface* getInterface() const { return interface_; }
  tListLink* pendingRequests() { return &pendingRequests_; }

  void beginOperation() { atomicIncrement(&outstanding_); }
  // The last operation to end sets the idle event.
  void endOperation();
  // Waits, without time-out and not interruptibly, until no operation runs through the session.
  void waitForIdle();
  i32 outstanding() const { return atomicLoad(&outstanding_); }

  // Guarded by the device's async IO lock.
  bool isClosing() const { return closing_ != 0; }
  void markClosing() { closing_ = 1; }

 private:
  tListLink pendingRequests_;
  tDeviceInterface* interface_;
  i32 outstanding_;
  tEvent idle_;
  u8 closing_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

// tEvent: the framework's synchronisation primitive, kept inline in the objects that use it.
//
// An auto-reset event lets one waiter through per set: a set with waiters releases the first and the
// event stays clear; without waiters it stays set until the next wait consumes it. A manual-reset
// event, once set, releases every waiter and stays set. Setting an event that is already set takes
// no lock, so a count's last release costs no lock while nobody waits (see set()).
#pragma once

#include "vqembcanzynqk/vqtessa/tWaitQueue.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tEvent {
 public:
  // Creates the spin lock (-52000 when it cannot be created; the event is still built).
  void initialize(bool autoReset, bool initiallySet, tStatus& status);
  void destroy() { queue_.destroy(); }

  void set();
  // Nothing when the status holds a failure. Time-out 0 polls (-52007 when not set); kWaitForever
  // waits without one; otherwise a time-out in timer counts (-52007). An interruptible wait ended by
  // a signal sets -52025. Returns whether the event was obtained.
  bool wait(tStatus& status, tTimeout timeout, bool interruptible);

 private:
  u8 autoReset_;
  u32 set_;  // changed under the queue's lock; read without it by set() (atomic accesses only)
  tWaitQueue queue_;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

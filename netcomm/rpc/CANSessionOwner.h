// Which robot program holds the controller's CAN bus: the decision behind
// CANSessionMux_reserveCAN.
//
// A program reserves the bus by its process id and keeps it for as long as its /proc entry exists,
// also after it stops calling; nothing releases the bus, it changes hands only here. The id a
// program passes is its own claim: the bus is reserved only when the kernel reports that same
// process at the other end of the connection (SO_PEERCRED, RPCPeerCredentials.h), so that no
// local process can reserve the bus for another or take it over under a false id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "vq/zel/osdep/Mutex.h"

class CANSessionOwner {
 public:
  // The process-wide owner record, made on first use.
  static CANSessionOwner& Instance();

  CANSessionOwner() = default;
  CANSessionOwner(const CANSessionOwner&) = delete;
  CANSessionOwner& operator=(const CANSessionOwner&) = delete;

  // Reserves the bus for `pid` on behalf of `caller`, the connecting process (none when unknown).
  // False, with nothing changed, unless `caller` is `pid`. Otherwise: a free bus is taken (true);
  // the owner asking again keeps it (true); an owner whose /proc entry is gone is replaced (true);
  // a running owner keeps it (false). One step under the owner's lock.
  bool Reserve(int32_t pid, std::optional<pid_t> caller);

  // The owner's process id, -1 when nobody holds the bus.
  int32_t Owner();

 private:
  vq::zel::osdep::MutexHandle lock_;
  int32_t owner_ = -1;  // guarded by lock_
};

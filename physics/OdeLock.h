// The library-wide lock around every call into ODE.
//
// ODE is not thread-safe, and the sensors' sampling threads read bodies and joints while the
// environment's thread steps and collides. So every ODE call, and every read or write of the state
// kept beside ODE (the id registry and the side layer), happens under this one lock.
//
// While it is held no other lock of the library is taken but the body snapshots' (innermost,
// physics/BodySnapshots.h), no thread is joined and no run-time (memory manager, message box)
// function is called. Output handles are therefore written after the lock is released. It is
// recursive only so that ODE's callbacks into the library (the collision pass's near callback) may
// use the same helpers as the exports.
//
// The exports hold it most of the time, so the sampling threads do not take it: the sensors that
// read bodies read the snapshots that the outermost OdeLock refreshes as it is released.
#pragma once

#include <mutex>

namespace fbode {

std::recursive_mutex& OdeMutex();

// Takes the ODE lock: spins briefly on try_lock, then blocks.
std::recursive_mutex& AcquireOdeMutex();

// Holds the ODE lock for its scope; the outermost one on a thread refreshes the body snapshots
// before it lets go.
class OdeLock {
 public:
  OdeLock();
  ~OdeLock();
  OdeLock(const OdeLock&) = delete;
  OdeLock& operator=(const OdeLock&) = delete;
};

}  // namespace fbode

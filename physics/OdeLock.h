// The library-wide lock around every call into ODE.
//
// ODE is not thread-safe, and the sensors' sampling threads read bodies and joints while the
// environment's thread steps and collides. So every ODE call, and every read or write of the state
// kept beside ODE (the id registry and the side layer), happens under this one lock.
//
// It is the innermost lock of the library: while it is held no other lock is taken, no thread is
// joined and no run-time (memory manager, message box) function is called. Output handles are
// therefore written after the lock is released. It is recursive only so that ODE's callbacks into
// the library (the collision pass's near callback) may use the same helpers as the exports.
#pragma once

#include <mutex>

namespace fbode {

std::recursive_mutex& OdeMutex();

class OdeLock {
 public:
  OdeLock() : guard_(OdeMutex()) {}
  OdeLock(const OdeLock&) = delete;
  OdeLock& operator=(const OdeLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace fbode

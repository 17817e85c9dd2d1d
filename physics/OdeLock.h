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
//
// Two ways in, as the environment's thread holds it most of the time and a sample for a moment:
// - OdeLock, for the exports: spins for a moment (a sample's hold is that short) before it sleeps;
// - SamplingOdeLock, for the sampling threads: never sleeps in the lock's queue, where every release
//   by the environment's thread would have to wake it, but retries after growing pauses.
#pragma once

#include <mutex>

namespace fbode {

std::recursive_mutex& OdeMutex();

// Takes the ODE lock: spins briefly on try_lock, then blocks.
std::recursive_mutex& AcquireOdeMutex();
// Takes the ODE lock by retrying: first spinning briefly, then after pauses from 20 us growing to 1 ms.
std::recursive_mutex& PollOdeMutex();

class OdeLock {
 public:
  OdeLock() : guard_(AcquireOdeMutex(), std::adopt_lock) {}
  OdeLock(const OdeLock&) = delete;
  OdeLock& operator=(const OdeLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

class SamplingOdeLock {
 public:
  SamplingOdeLock() : guard_(PollOdeMutex(), std::adopt_lock) {}
  SamplingOdeLock(const SamplingOdeLock&) = delete;
  SamplingOdeLock& operator=(const SamplingOdeLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace fbode

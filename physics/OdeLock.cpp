/*
 * Implements the recursive ODE lock, counting its depth per thread so that nested scopes leave the
 * snapshot refresh to the outermost one.
 */
#include "physics/OdeLock.h"

#include <thread>

#include "physics/BodySnapshots.h"
#include "physics/OdeErrors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace fbode {

namespace {

constexpr int kSpins = 200;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

bool Spin(std::recursive_mutex& m) {
  // A thread that already owns the mutex succeeds on the first try.
  for (int i = 0; i < kSpins; ++i) {
    if (m.try_lock()) return true;
    CpuRelax();
  }
  return false;
}

}  // namespace

std::recursive_mutex& OdeMutex() {
  // ODE's messages reach the library's handler from the first export on, even before InitODE.
  static struct Holder {
    // Runs once, before any caller can get the mutex.
    Holder() { InstallOdeHandlers(); }
    std::recursive_mutex mutex;
  } holder;
  return holder.mutex;
}

std::recursive_mutex& AcquireOdeMutex() {
  std::recursive_mutex& m = OdeMutex();
  if (!Spin(m)) m.lock();
  return m;
}

namespace {

thread_local int tDepth = 0;

}  // namespace

OdeLock::OdeLock() {
  AcquireOdeMutex();
  ++tDepth;
}

OdeLock::~OdeLock() {
  // Refreshing comes before the unlock because it needs the ODE state to hold still.
  if (--tDepth == 0) RefreshBodySnapshots();
  OdeMutex().unlock();
}

}  // namespace fbode

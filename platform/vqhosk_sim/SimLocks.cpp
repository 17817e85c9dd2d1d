// Spin locks and mutexes of the simulated layer, over host mutexes. A spin lock's "interrupt state"
// is a token the release must hand back unchanged.
#include <atomic>

#include "SimCommon.h"
#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

struct SimSpinLock {
  std::mutex mutex;
  // Identifies the current interrupt-style acquisition; written only while mutex is held.
  uintptr_t token = 0;
};
struct SimMutex {
  std::mutex mutex;
};

std::atomic<size_t> gLiveSpinLocks{0};
std::atomic<size_t> gLiveMutexes{0};
// Shared by all spin locks and not rewound by ResetLocks, so a state from another lock or an
// earlier acquisition does not match.
std::atomic<uintptr_t> gNextToken{0x5100};
std::atomic<uint64_t> gSpinLockAcquisitions{0};
FailCounter gFailSpinLock;
FailCounter gFailMutex;

SimSpinLock* AsSpinLock(nVQHOSK_tSpinLock lock) { return reinterpret_cast<SimSpinLock*>(lock); }
SimMutex* AsMutex(nVQHOSK_tMutex mutex) { return reinterpret_cast<SimMutex*>(mutex); }

template <typename Sim, typename Handle>
Handle Create(FailCounter& fail, std::atomic<size_t>& live) {
  // An injected failure returns before the live count changes, so it does not look like a leak.
  if (fail.Fails()) return nullptr;
  ++live;
  return reinterpret_cast<Handle>(new Sim);
}

template <typename Sim, typename Handle>
void Destroy(Handle handle, std::atomic<size_t>& live, const char* kind) {
  if (handle == nullptr) {
    ReportError(std::string("destroy of a null ") + kind);
    return;
  }
  --live;
  // The handle is the address of the object Create allocated, so Sim must be the same type in both
  // calls.
  delete reinterpret_cast<Sim*>(handle);
}

}  // namespace

// Zeroes the tallies without freeing any lock, so locks have to be destroyed before the reset for
// the counts to stay right.
void ResetLocks() {
  gLiveSpinLocks = 0;
  gLiveMutexes = 0;
  gSpinLockAcquisitions = 0;
  gFailSpinLock.Arm(0);
  gFailMutex.Arm(0);
}

void FailNthSpinLock(uint32_t n) { gFailSpinLock.Arm(n); }
void FailNthMutex(uint32_t n) { gFailMutex.Arm(n); }
size_t LiveSpinLocks() { return gLiveSpinLocks; }
size_t LiveMutexes() { return gLiveMutexes; }
uint64_t SpinLockAcquisitions() { return gSpinLockAcquisitions.load(); }

}  // namespace vqhosk_sim

using namespace vqhosk_sim;

extern "C" {

nVQHOSK_tSpinLock nVQHOSK100_createSpinLock(void) {
  return Create<SimSpinLock, nVQHOSK_tSpinLock>(gFailSpinLock, gLiveSpinLocks);
}

void nVQHOSK100_destroySpinLock(nVQHOSK_tSpinLock lock) {
  Destroy<SimSpinLock>(lock, gLiveSpinLocks, "spin lock");
}

nVQHOSK_tUPtr nVQHOSK110_acquireSpinLockInterrupt(nVQHOSK_tSpinLock lock) {
  SimSpinLock* l = AsSpinLock(lock);
  l->mutex.lock();
  // Counted once the lock is held, so a blocked attempt does not show yet. Relaxed order is enough
  // for a plain tally.
  gSpinLockAcquisitions.fetch_add(1, std::memory_order_relaxed);
  l->token = gNextToken.fetch_add(1);
  return l->token;
}

void nVQHOSK110_releaseSpinLockInterrupt(nVQHOSK_tSpinLock lock, nVQHOSK_tUPtr state) {
  SimSpinLock* l = AsSpinLock(lock);
  // Compared before the unlock, because the next holder overwrites the token. A mismatch is
  // reported but the lock is still released, so other threads do not hang.
  if (state != l->token) ReportError("spin lock released with a state it did not hand out");
  l->mutex.unlock();
}

// Takes the same host mutex as the interrupt form, so the two exclude each other, but there is no
// state to hand back.
void nVQHOSK100_acquireSpinLockDPC(nVQHOSK_tSpinLock lock) {
  AsSpinLock(lock)->mutex.lock();
  gSpinLockAcquisitions.fetch_add(1, std::memory_order_relaxed);
}
void nVQHOSK100_releaseSpinLockDPC(nVQHOSK_tSpinLock lock) { AsSpinLock(lock)->mutex.unlock(); }

nVQHOSK_tMutex nVQHOSK150_createMutex(void) {
  return Create<SimMutex, nVQHOSK_tMutex>(gFailMutex, gLiveMutexes);
}

void nVQHOSK150_destroyMutex(nVQHOSK_tMutex mutex) { Destroy<SimMutex>(mutex, gLiveMutexes, "mutex"); }

// A host mutex is not recursive and must be released by the thread that acquired it.
void nVQHOSK150_acquireMutex(nVQHOSK_tMutex mutex) { AsMutex(mutex)->mutex.lock(); }
void nVQHOSK150_releaseMutex(nVQHOSK_tMutex mutex) { AsMutex(mutex)->mutex.unlock(); }

}  // extern "C"

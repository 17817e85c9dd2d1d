// The per-thread last error, the injected failures of the kernel part and its reset.
#include <atomic>
#include <mutex>

#include "kernel/Internal.h"
#include "winapi_base.h"

namespace {

// Keeps one error value per thread and a table of planned failures, one entry per kind of call.
// FailCalls arms an entry, FailInjected uses it up call by call and reports through the last
// error, and a reset disarms them all. The table is guarded by a lock, with an atomic count in
// front of it.
thread_local DWORD tLastError = 0;

struct Injection {
  uint32_t skip = 0;
  uint32_t count = 0;
  DWORD error = 0;
};

constexpr size_t kCalls = static_cast<size_t>(winapi_sim::Call::kCount);

std::mutex gInjectionLock;
Injection gInjections[kCalls];
std::atomic<uint32_t> gPending{0};  // kinds of call with failures still to come

}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) { return tLastError; }
void WINAPI SetLastError(DWORD error) { tLastError = error; }

}  // extern "C"

namespace winapi_kernel {

bool FailInjected(winapi_sim::Call call) {
  if (gPending.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> hold(gInjectionLock);
  Injection& i = gInjections[static_cast<size_t>(call)];
  if (i.count == 0) return false;
  // Skipped calls come first: with skip 1 and count 2, the first call passes, the next two fail
  // and later ones pass.
  if (i.skip > 0) {
    --i.skip;
    return false;
  }
  if (--i.count == 0) gPending.fetch_sub(1, std::memory_order_release);
  SetLastError(i.error);
  return true;
}

void ResetInjections() {
  for (size_t c = 0; c < kCalls; ++c) winapi_sim::FailCalls(static_cast<winapi_sim::Call>(c), 0, 0);
}

}  // namespace winapi_kernel

namespace winapi_sim {

void FailCalls(Call call, uint32_t count, DWORD error, uint32_t skip) {
  std::lock_guard<std::mutex> hold(gInjectionLock);
  Injection& i = gInjections[static_cast<size_t>(call)];
  // An entry still armed is uncounted before being replaced, so gPending counts each kind once.
  if (i.count > 0) gPending.fetch_sub(1, std::memory_order_release);
  i = Injection{skip, count, error};
  if (count > 0) gPending.fetch_add(1, std::memory_order_release);
}

void ResetKernel() {
  winapi_kernel::ResetInjections();
  winapi_kernel::ResetClock();
  winapi_kernel::ResetMessages();
  winapi_kernel::ResetDebugger();
}

}  // namespace winapi_sim

// Sleep, tick counts and the system time of the Windows-API stand-in.
#include <sched.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include "kernel/Internal.h"
#include "winapi_threads.h"

namespace {

// The fixed system time a test set, or kNoFixedTime.
constexpr uint64_t kNoFixedTime = ~uint64_t{0};
// Relaxed order is enough, since no other data is published through this value.
std::atomic<uint64_t> gFixedTime{kNoFixedTime};

uint64_t MonotonicMilliseconds() {
  timespec now{0, 0};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

extern "C" {

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // pause returns after each handled signal, so the loop keeps the thread asleep.
    for (;;) pause();
  }
  timespec until{0, 0};
  // The deadline is absolute, so a wait resumed after a signal does not start its time over.
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // clock_nanosleep rejects tv_nsec of a full second or more: 1500 ms from 10.7 s gives 11 s +
  // 1200000000 ns, carried to 12.2 s.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  // The error comes back as the result, not in errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// The cast wraps to 0 after 2^32 ms, about 49.7 days.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(MonotonicMilliseconds()); }

ULONGLONG WINAPI GetTickCount64(void) { return MonotonicMilliseconds(); }

void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTime) {
  // Loaded once, so the test and the result use the same value.
  uint64_t ticks = gFixedTime.load(std::memory_order_relaxed);
  if (ticks == kNoFixedTime) {
    timespec now{0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    ticks = winapi_sim::kFileTimeTicksAtUnixEpoch +
            static_cast<uint64_t>(now.tv_sec) * 10000000u +
            static_cast<uint64_t>(now.tv_nsec) / 100u;
  }
  systemTime->dwLowDateTime = static_cast<DWORD>(ticks);
  systemTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

}  // extern "C"

namespace winapi_kernel {

void ResetClock() { gFixedTime.store(kNoFixedTime, std::memory_order_relaxed); }

}  // namespace winapi_kernel

namespace winapi_sim {

// All ones equals kNoFixedTime and so selects the real clock.
void SetSystemTime(uint64_t fileTimeTicks) {
  gFixedTime.store(fileTimeTicks, std::memory_order_relaxed);
}

void UseRealSystemTime() { winapi_kernel::ResetClock(); }

}  // namespace winapi_sim

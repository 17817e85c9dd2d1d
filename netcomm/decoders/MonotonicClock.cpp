#include "netcomm/decoders/MonotonicClock.h"

#if QMT_DECODER_CLOCK_DESKTOP
#include "winapi_threads.h"

// The desktop library's clock: the system's millisecond tick count.
double GetMonotonicSeconds() { return static_cast<double>(GetTickCount64()) / 1000.0; }
#else
#include <time.h>

double GetMonotonicSeconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
#endif

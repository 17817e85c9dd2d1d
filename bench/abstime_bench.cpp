// AbsTime::Now against a bare clock_gettime(CLOCK_REALTIME) (goal: at most 2x): the clock read plus
// the conversion of its nanoseconds into the 64.64 fraction and the 1904 offset.
#include <benchmark/benchmark.h>

#include <ctime>

#include "vq/zel/osdep/AbsTime.h"

namespace {

using vq::zel::osdep::AbsTime;

void BM_AbsTimeNow(benchmark::State& state) {
  AbsTime t;
  for (auto _ : state) {
    t.Now();
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_AbsTimeNow);

void Baseline_AbsTimeNow(benchmark::State& state) {
  for (auto _ : state) {
    timespec t;
    benchmark::DoNotOptimize(clock_gettime(CLOCK_REALTIME, &t));
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(Baseline_AbsTimeNow);

}  // namespace

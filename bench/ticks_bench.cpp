// TickCounter against a bare clock_gettime(CLOCK_MONOTONIC) (goal: at most 1.5x), and the wake-up
// of SleepMilliseconds(1) against a bare relative clock_nanosleep of 1 ms. A sleep must never wake
// early; the 99th percentile of the overshoot is reported as p99_overshoot_us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "vq/zel/osdep/Sleep.h"
#include "vq/zel/osdep/TickCounter.h"

namespace {

using vq::zel::osdep::TickCounter;

void BM_TickCounter(benchmark::State& state) {
  TickCounter counter;
  const uint32_t unit = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(counter.GetTicks(unit));
}
BENCHMARK(BM_TickCounter)->Arg(TickCounter::kUnitMicroseconds)->Arg(TickCounter::kUnitMilliseconds);

void Baseline_TickCounter(benchmark::State& state) {
  for (auto _ : state) {
    timespec t;
    benchmark::DoNotOptimize(clock_gettime(CLOCK_MONOTONIC, &t));
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(Baseline_TickCounter)->Arg(TickCounter::kUnitMicroseconds)->Arg(TickCounter::kUnitMilliseconds);

int64_t Nanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs sleep(1 ms) per iteration, checks that none woke early and reports the p99 overshoot.
template <class Sleep>
void MeasureSleep(benchmark::State& state, Sleep sleep) {
  std::vector<int64_t> overshoot;
  overshoot.reserve(4096);
  bool early = false;
  for (auto _ : state) {
    const int64_t start = Nanoseconds();
    sleep();
    const int64_t slept = Nanoseconds() - start;
    if (slept < 1000000) early = true;
    overshoot.push_back(slept - 1000000);
  }
  if (early) state.SkipWithError("a 1 ms sleep woke early");
  if (!overshoot.empty()) {
    const size_t p99 = (overshoot.size() * 99) / 100;
    std::nth_element(overshoot.begin(), overshoot.begin() + p99, overshoot.end());
    state.counters["p99_overshoot_us"] = static_cast<double>(overshoot[p99]) / 1000.0;
  }
}

void BM_SleepMilliseconds(benchmark::State& state) {
  MeasureSleep(state, [] { vq::zel::osdep::SleepMilliseconds(1); });
}
BENCHMARK(BM_SleepMilliseconds)->Iterations(2000)->UseRealTime();

void Baseline_SleepMilliseconds(benchmark::State& state) {
  MeasureSleep(state, [] {
    timespec request{0, 1000000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
  });
}
BENCHMARK(Baseline_SleepMilliseconds)->Iterations(2000)->UseRealTime();

}  // namespace

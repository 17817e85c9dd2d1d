// zdp_fb_browse_and_resolve over 20 published controllers against the same browse and resolves
// made by a minimal loop over the dns_sd calls (goal: at most 1.2x the wall time), and the browse
// alone against a minimal browse, with the share of CPU time to wall time of the whole process
// (counter cpu_share; goal: below 0.05, so wake-ups without replies cause no spin).
//
// Both run inside a private network namespace with their own avahi-daemon (AvahiWorld.h), set up
// on the first benchmark call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "discovery/testsupport/AvahiWorld.h"
#include "discovery/testsupport/MinimalDiscovery.h"
#include "discovery/zdp/tests/DiscoveryModule.h"

namespace {

using discovery_test::AvahiWorld;
using discovery_test::Publication;
using zdp_test::DiscoveryModule;
using zdp_test::Handle;

constexpr char kType[] = "_vq-sysapi._tcp";
constexpr int kControllers = 20;

// The world with 20 controllers (service, TXT, address record each); null where it cannot be made.
AvahiWorld* World() {
  static std::vector<Publication>* published = nullptr;
  static AvahiWorld* world = [] {
    std::string whyNot;
    AvahiWorld* w = AvahiWorld::Start(&whyNot);
    if (w == nullptr) return w;
    std::vector<discovery_test::ServiceSpec> specs;
    published = new std::vector<Publication>;
    for (int i = 0; i < kControllers; ++i) {
      std::string host = "bench-" + std::to_string(i) + ".local";
      specs.push_back({"Bench " + std::to_string(i), kType, host, 80,
                       {"version=6.0", "MAC=00:80:2F:00:00:" + std::to_string(10 + i), "Status=Running"}});
      published->push_back(w->PublishAddress(host, "127.0.2." + std::to_string(i + 1)));
    }
    for (Publication& p : w->PublishAll(specs)) published->push_back(std::move(p));
    return w;
  }();
  return world;
}

double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_BrowseAndResolve20(benchmark::State& state) {
  if (World() == nullptr) return state.SkipWithError("no private DNS-SD world here");
  DiscoveryModule& module = DiscoveryModule::Get();
  Handle out = nullptr;
  for (auto _ : state) {
    int32_t status = module.BrowseAndResolve(kType, "local", 0, 5, nullptr, nullptr, &out);
    if (status != 0 || fbglue::LoadField<int32_t>(fbglue::BlockOf(out)) != kControllers) {
      state.SkipWithError("the call did not resolve the 20 controllers");
      break;
    }
  }
  module.DisposeRecords(out, 32);
}

void Baseline_BrowseAndResolve20(benchmark::State& state) {
  if (World() == nullptr) return state.SkipWithError("no private DNS-SD world here");
  for (auto _ : state) {
    int error = 0;
    std::vector<discovery_test::FoundService> found = discovery_test::MinimalBrowse(kType, 0.2, &error);
    int resolved = 0;
    for (const auto& f : found) resolved += discovery_test::MinimalResolve(f, 5.0).error == 0;
    if (resolved != kControllers) {
      state.SkipWithError("the loop did not resolve the 20 controllers");
      break;
    }
  }
}

void BM_Browse(benchmark::State& state) {
  if (World() == nullptr) return state.SkipWithError("no private DNS-SD world here");
  DiscoveryModule& module = DiscoveryModule::Get();
  Handle out = nullptr;
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    double c0 = ProcessCpuSeconds();
    double w0 = Now();
    module.Browse(kType, "local", 1, nullptr, &out);
    cpu += ProcessCpuSeconds() - c0;
    wall += Now() - w0;
  }
  state.counters["cpu_share"] = cpu / wall;
  module.DisposeRecords(out, 16);
}

void Baseline_Browse(benchmark::State& state) {
  if (World() == nullptr) return state.SkipWithError("no private DNS-SD world here");
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    double c0 = ProcessCpuSeconds();
    double w0 = Now();
    int error = 0;
    benchmark::DoNotOptimize(discovery_test::MinimalBrowse(kType, 1.0, &error));
    cpu += ProcessCpuSeconds() - c0;
    wall += Now() - w0;
  }
  state.counters["cpu_share"] = cpu / wall;
}

BENCHMARK(BM_BrowseAndResolve20)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Baseline_BrowseAndResolve20)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Browse)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Baseline_Browse)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

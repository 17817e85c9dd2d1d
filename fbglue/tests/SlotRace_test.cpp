// First calls racing on fresh records: the resolver of this program's own copy of the slotted glue,
// called by 16 threads at once on an empty record, each thread served by one of two run-time
// instances of the same image version. Every thread must get its own instance's address, in every
// round, however the claims and take-overs of slot 0 interleave.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fbglue/RuntimeGlue.h"
#include "fbrt_sim.h"
#include "winapi_sim.h"

namespace {

// Releases all parties together, round after round.
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    uint64_t round = round_;
    if (++waiting_ == parties_) {
      waiting_ = 0;
      ++round_;
      released_.notify_all();
      return;
    }
    released_.wait(hold, [&] { return round_ != round; });
  }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  const int parties_;
  int waiting_ = 0;
  uint64_t round_ = 0;
};

TEST(SlotRaceTest, FirstCallsOfTwoSameVersionInstances_EachGetTheirOwnAddress) {
  constexpr int kThreads = 16;
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 2000;  // every round wakes all threads, which the sanitizer makes slow
#else
  constexpr int kRounds = 10000;
#endif
  winapi_sim::Reset();
  fbrt_sim::Runtime a, b;
  HMODULE modules[2];
  uintptr_t expected[2];
  const fbrt_sim::Runtime* instances[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    winapi_sim::ModuleSpec spec;
    spec.name = i == 0 ? "first.dll" : "second.dll";
    spec.majorVersion = 7;
    spec.exports = instances[i]->Exports();
    modules[i] = winapi_sim::LoadModule(spec);
    expected[i] = reinterpret_cast<uintptr_t>(instances[i]->Export<void* (*)(size_t)>("DSNewPtr"));
  }
  DWORD index = TlsAlloc();
  ASSERT_NE(TLS_OUT_OF_INDEXES, index);
  SetFBRTTLSIndex(static_cast<int32_t>(index));

  auto records = std::make_unique<fbglue::RuntimeImportRecord[]>(kRounds);
  for (int r = 0; r < kRounds; ++r) std::memcpy(records[r].name, "DSNewPtr", sizeof "DSNewPtr");
  Barrier start(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TlsSetValue(index, modules[t % 2]);
      for (int r = 0; r < kRounds; ++r) {
        start.Wait();
        if (fbglue::ResolveRuntimeImport(&records[r]) != expected[t % 2]) ++wrong[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
  SetFBRTTLSIndex(-1);
  winapi_sim::Reset();
}

}  // namespace

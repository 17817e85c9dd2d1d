// The CAN driver's hot paths on the simulated layer: an IO access pair, without and with a session,
// against the bare atomic pair it is built on, and a whole user-space cycle (open, two ioctls, close).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "VqhoskSim.h"
#include "vqembcanzynqk/ModuleEntry.h"
#include "vqembcanzynqk/vqtessa/tDevice.h"
#include "vqembcanzynqk/vqtessa/tSession.h"

namespace {

using namespace nVQEMBCANZYNQK000;
using namespace nVQEMBCANZYNQK000::nVQTESSA000;

// Loads the driver for one benchmark and unloads it at the end.
class LoadedDriver {
 public:
  LoadedDriver() {
    vqhosk_sim::Reset();
    loaded_ = vqhosk_sim::LoadModule({init_module, cleanup_module}) == 0;
  }
  ~LoadedDriver() {
    if (loaded_) vqhosk_sim::UnloadModule();
    vqhosk_sim::Reset();
  }
  bool loaded() const { return loaded_; }

 private:
  bool loaded_;
};

// Acquires and releases IO access on the first device, for a session of its own or for none. The
// session is made after the driver's load resets the simulated layer, and goes before it.
void IOAccessPairs(benchmark::State& state, bool withSession) {
  LoadedDriver driver;
  if (!driver.loaded()) {
    state.SkipWithError("driver did not load");
    return;
  }
  auto* device = static_cast<tDevice*>(vqhosk_sim::Devices()[0]);
  tStatus forSession;
  tSession own(nullptr, forSession);
  tSession* session = withSession ? &own : nullptr;
  tStatus status;
  for (auto _ : state) {
    bool granted = device->acquireIOAccess(session, status, kWaitForever);
    benchmark::DoNotOptimize(granted);
    device->releaseIOAccess(session);
  }
  if ((session != nullptr && session->outstanding() != 0) || status.isFatal()) {
    state.SkipWithError("access not granted");
  }
}

void BM_IOAccessPair(benchmark::State& state) { IOAccessPairs(state, false); }
BENCHMARK(BM_IOAccessPair);

void Baseline_IOAccessPair(benchmark::State& state) {
  i32 count = 0;
  for (auto _ : state) {
    i32 after = atomicIncrement(&count);
    benchmark::DoNotOptimize(after);
    atomicDecrement(&count);
  }
}
BENCHMARK(Baseline_IOAccessPair);

// As an operation of an open handle does it: the session's count moves too, and each release brings
// both counts back to 0.
void BM_IOAccessPairWithSession(benchmark::State& state) { IOAccessPairs(state, true); }
BENCHMARK(BM_IOAccessPairWithSession);

void Baseline_IOAccessPairWithSession(benchmark::State& state) { Baseline_IOAccessPair(state); }
BENCHMARK(Baseline_IOAccessPairWithSession);

void PutWords(uint32_t address, std::vector<uint32_t> words) {
  vqhosk_sim::UserWrite(address, words.data(), static_cast<uint32_t>(words.size() * 4));
}

void BM_OpenTwoIoctlsClose(benchmark::State& state) {
  LoadedDriver driver;
  nVQHOSK_tInterfaceHandle port = vqhosk_sim::Interfaces().at(0).handle;
  uint32_t statusIn = vqhosk_sim::UserAlloc(4);
  uint32_t attributeIn = vqhosk_sim::UserAlloc(8);
  uint32_t out = vqhosk_sim::UserAlloc(24);
  uint32_t general = vqhosk_sim::UserAlloc(32);
  uint32_t map = vqhosk_sim::UserAlloc(32);
  PutWords(statusIn, {0});
  PutWords(attributeIn, {101, 0});
  PutWords(general, {statusIn, 0, out, 0, 4, 12, 0, 0});
  PutWords(map, {attributeIn, 0, out, 0, 8, 24, 0, 0});
  for (auto _ : state) {
    int fd = -1;
    if (vqhosk_sim::Open(port, &fd) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    int32_t first = vqhosk_sim::Ioctl(fd, 0x00203501, general);
    int32_t second = vqhosk_sim::Ioctl(fd, 0x00203502, map);
    vqhosk_sim::Close(fd);
    if (first != 0 || second != 0) {
      state.SkipWithError("ioctl failed");
      break;
    }
  }
}
BENCHMARK(BM_OpenTwoIoctlsClose);

}  // namespace

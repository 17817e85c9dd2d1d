// fctl speed against the simulated adapter.
//
// DeviceListRefresh: DeviceList::Refresh of a simulated sysfs tree of 50 adapters among 200 other USB
// entries (60 devices of other vendors, 140 interface directories), against a bare walk that opens,
// reads and closes the attribute files a refresh cannot do without: idVendor of every entry, and
// idProduct, serial and bcdDevice of each adapter; goal: at most 1.5x. A walk that only stats the
// entries is no floor: the refresh makes three to four system calls per entry for every one of a
// stat walk, and system calls are most of its time.
// FieldUpgrade: a 1 MiB field upgrade (128 sectors of 8 KiB, from the application through the
// bootloader and back) through the in-process simulated driver with the sleeps injected to zero,
// against the same number of bare AdapterLink::Transact calls with prebuilt buffers; goal: at most
// 1.5x.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "DeviceList.h"
#include "FieldUpgrade.h"
#include "FerrolinkSimSysfs.h"
#include "PkfBuilder.h"
#include "ServiceRequests.h"
#include "SimulatedAdapters.h"

namespace {

using nFctl::testing::SimulatedAdapters;

// The 50 adapters and 200 other entries, written once per benchmark run.
class UsbTree {
 public:
  UsbTree() {
    for (int i = 0; i < 50; ++i) sim_.Add(SimulatedAdapters::Serial(i), "Adapter " + std::to_string(i));
    for (int i = 0; i < 60; ++i) {
      ferrolink_sim::WriteUsbEntry(sim_.SysfsRoot(), "2-" + std::to_string(i),
                                   {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"serial", "hub"}});
    }
    for (int i = 0; i < 140; ++i) {
      ferrolink_sim::WriteUsbEntry(sim_.SysfsRoot(), "1-1." + std::to_string(i % 50) + ":1." + std::to_string(i / 50),
                                   {{"bInterfaceClass", "ff"}});
    }
  }
  const std::string& Root() const { return sim_.SysfsRoot(); }

 private:
  SimulatedAdapters sim_;
};

void BM_DeviceListRefresh(benchmark::State& state) {
  UsbTree tree;
  nFctl::DeviceList list(tree.Root());
  for (auto _ : state) {
    if (list.Refresh() != 0) state.SkipWithError("refresh failed");
    benchmark::DoNotOptimize(list);
  }
  if (list.Snapshot().size() != 50) state.SkipWithError("not 50 adapters");
}
BENCHMARK(BM_DeviceListRefresh);

void Baseline_DeviceListRefresh(benchmark::State& state) {
  UsbTree tree;
  // One bare read of an attribute: true when it holds `expected` (null: any text).
  auto read = [](int rootFd, const std::string& path, const char* expected) {
    char text[64];
    const int fd = ::openat(rootFd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    return got > 0 && (expected == nullptr || std::strncmp(text, expected, 4) == 0);
  };
  size_t adapters = 0;
  std::string path;
  for (auto _ : state) {
    adapters = 0;
    DIR* dir = opendir(tree.Root().c_str());
    const int rootFd = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      path.assign(e->d_name).append("/");
      const size_t base = path.size();
      if (!read(rootFd, path.append("idVendor"), "29ca")) continue;
      if (!read(rootFd, path.replace(base, std::string::npos, "idProduct"), "4481")) continue;
      if (read(rootFd, path.replace(base, std::string::npos, "serial"), nullptr) &&
          read(rootFd, path.replace(base, std::string::npos, "bcdDevice"), nullptr)) {
        ++adapters;
      }
    }
    closedir(dir);
    benchmark::DoNotOptimize(adapters);
  }
  if (adapters != 50) state.SkipWithError("not 50 adapters");
}
BENCHMARK(Baseline_DeviceListRefresh);

// One adapter in its application with a 1 MiB firmware file beside it.
class UpgradeBench {
 public:
  UpgradeBench() {
    adapter_ = sim_.Add(SimulatedAdapters::Serial(1), "Bench");
    ferrolink_sim::SetJournalEnabled(false);
    for (uint32_t i = 0; i < 128; ++i) sectors_.push_back({i, nFctl::testing::SectorData(i, 8192)});
    std::vector<uint8_t> pkf = nFctl::testing::BuildPkf(27, "bench", sectors_);
    path_ = sim_.Directory().Write("fw.pkf", std::string(pkf.begin(), pkf.end()));
    env_.sysfsRoot = sim_.SysfsRoot();
    env_.system = &sim_.System();
    env_.sleep = [](uint32_t) {};
  }
  int32_t Upgrade() { return nFctl::FieldUpgrade(SimulatedAdapters::Serial(1).c_str(), path_, false, env_); }
  uint32_t RequestCount() {
    uint32_t n = 0;
    for (const auto& r : ferrolink_sim::GetAdapter(adapter_).requests) n += r.second;
    return n;
  }
  SimulatedAdapters& Sim() { return sim_; }
  int Adapter() const { return adapter_; }
  const std::vector<nFctl::testing::PkfSectorSpec>& Sectors() const { return sectors_; }

 private:
  SimulatedAdapters sim_;
  int adapter_ = 0;
  std::vector<nFctl::testing::PkfSectorSpec> sectors_;
  std::string path_;
  nFctl::DeviceEnvironment env_;
};

void BM_FieldUpgrade(benchmark::State& state) {
  UpgradeBench bench;
  for (auto _ : state) {
    if (bench.Upgrade() != 0) state.SkipWithError("upgrade failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 128 * 8192);
}
BENCHMARK(BM_FieldUpgrade)->Unit(benchmark::kMicrosecond);

void Baseline_FieldUpgrade(benchmark::State& state) {
  UpgradeBench bench;
  if (bench.Upgrade() != 0) state.SkipWithError("upgrade failed");
  const uint32_t calls = bench.RequestCount();  // what one upgrade hands the driver
  // The same number of requests, built beforehand: the 128 sectors and mode-status requests, to an
  // adapter kept in its bootloader with the flash erased.
  ferrolink_sim::ModifyAdapter(bench.Adapter(), [](ferrolink_sim::Adapter& a) {
    a.spec.mode = ferrolink_sim::Mode::kBootloader;
    a.flash.erasedSectors = 128;
  });
  nFctl::DeviceList list(bench.Sim().SysfsRoot());
  list.Refresh();
  nFctl::AdapterLink link(SimulatedAdapters::Serial(1), false, bench.Sim().System());
  if (link.Open(list) != 0) state.SkipWithError("open failed");
  std::vector<ServiceRequest> pristine(calls);
  for (uint32_t i = 0; i < calls; ++i) {
    ServiceRequest& r = pristine[i];
    std::memset(&r, 0, sizeof r);
    const bool sector = i < 128;
    const uint16_t length = sector ? 5 + 8192 : 1;
    const uint8_t head[] = {10, 0, 200, 0, 0, 0, 0xAA, 0xAA, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    std::memcpy(r.bytes, head, sizeof head);
    if (sector) {
      r.bytes[10] = 0xB1;
      r.bytes[14] = static_cast<uint8_t>(i);
      std::memcpy(r.bytes + 15, bench.Sectors()[i].data.data(), 8192);
    } else {
      r.bytes[0] = 14;
      r.bytes[10] = 0xBB;
    }
  }
  std::vector<ServiceRequest> buffers = pristine;
  for (auto _ : state) {
    for (uint32_t i = 0; i < calls; ++i) {
      // The driver writes its reply over the first bytes: put the request back.
      std::memcpy(buffers[i].bytes, pristine[i].bytes, 16);
      uint32_t replyLength = 0;
      if (link.Transact(buffers[i], replyLength) != 0) state.SkipWithError("transact failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 128 * 8192);
  state.counters["calls"] = calls;
}
BENCHMARK(Baseline_FieldUpgrade)->Unit(benchmark::kMicrosecond);

}  // namespace

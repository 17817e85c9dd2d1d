// The one simulated FPGA of the process behind the libKestrel_QMT_FabricLink stand-in: its registers,
// the watchdog model, the control and state files, under one lock. The library's objects
// (FabricLinkObjects.cpp) and the test controls (KestrelFabricLinkSim.h) both go through it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "KestrelFabricLinkSim.h"

namespace fabriclink_sim {

class SimulatedFpga {
 public:
  static SimulatedFpga& Instance();

  // Object creation: false with *status set when the block's creation is made to fail.
  bool Create(Block block, int32_t* status);
  void Destroy(Block block);

  // Called at the start of every accessor: applies an injected status, and reloads the control file.
  void BeginCall(Block block, int32_t* status);

  // Registers with behaviour; plain registers are read through Read.
  uint32_t WatchdogStatusWord();
  bool WatchdogAlive();
  void WatchdogCommand(uint16_t command);
  void NotifyReserve();
  bool WriteLed(int which, int value);  // 0 comm, 1 mode, 2 status light; false for a bad value
  std::vector<LightWrite> TakeLightWrites();

  // Test controls (KestrelFabricLinkSim.h).
  void Reset();
  void SetCreateStatus(Block block, int32_t status);
  void InjectCallStatus(Block block, int32_t status, uint32_t calls);
  template <class F>
  void Update(F&& f) {
    std::lock_guard<std::mutex> guard(lock_);
    f(regs_);
  }
  // Runs f on the registers under the lock, after the watchdog's expiry check.
  template <class F>
  auto Read(F&& f) {
    std::lock_guard<std::mutex> guard(lock_);
    ExpireLocked();
    return f(regs_);
  }

  struct Registers {
    int32_t inputVoltageRaw;
    uint32_t userRailFaults;
    uint32_t userRailFaultDeltas;
    bool userButton;
    bool secondaryAlive;
    uint32_t watchdogTimeoutMs;
    uint16_t powerFaultCount;
    uint16_t hardwareVersion;
    uint32_t hardwareRevision;
    uint32_t hardwareGuid[4];
    uint32_t softwareGuid[4];
    uint16_t softwareVersion;
    uint32_t softwareRevision;
    std::string bitfileName;
    Lights lights;
    WatchdogState watchdog;
    uint32_t challenge;
    int pending;  // 0 none, 1 boot, 2 feed: waiting for the answer
    double lastFeed;
    uint32_t reserveCount;
    int32_t createStatus[3];
    int32_t injectStatus[3];
    uint32_t injectCalls[3];
    uint32_t created[3];
    uint32_t live[3];
  };

 private:
  SimulatedFpga();
  void ResetLocked();
  void ExpireLocked();
  void NextChallengeLocked();
  void ReloadControlFileLocked();
  void ApplyControlLocked(const std::string& key, const std::string& value);
  void PublishStateLocked();
  static std::string EnvPath(const char* name);

  std::mutex lock_;
  Registers regs_;
  std::deque<LightWrite> lightWrites_;
  uint64_t rng_ = 0;
  long long controlStamp_[3] = {-1, -1, -1};  // mtime seconds, nanoseconds, size of the last read
};

}  // namespace fabriclink_sim

// The library's objects: thin forwards to the simulated FPGA, each starting with the per-call status
// injection of its block.
#include "KestrelFabricLink.h"
#include "SimulatedFpga.h"

namespace nFPGA {
namespace nQMT_2023_23_0_0 {
namespace {

using fabriclink_sim::Block;
using fabriclink_sim::SimulatedFpga;

SimulatedFpga& Fpga() { return SimulatedFpga::Instance(); }

void Fail(int32_t* status, int32_t code) {
  if (status != nullptr && *status >= 0) *status = code;
}

class SystemInterface final : public tSystemInterface {
 public:
  explicit SystemInterface(Block block) : block_(block) {}

  void getHardwareGuid(uint32_t words[4], int32_t* status) override {
    Fpga().BeginCall(block_, status);
    if (words != nullptr) Fpga().HardwareGuid(words);
  }
  const uint32_t* getSoftwareGuid(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    return Fpga().SoftwareGuid();
  }
  uint16_t getSoftwareVersion(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    return Fpga().SoftwareVersion();
  }
  uint32_t getSoftwareRevision(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    return Fpga().SoftwareRevision();
  }
  const char* getBitfileName(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    return Fpga().BitfileName();
  }
  void notifyReserve(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    Fpga().NotifyReserve();
  }

 private:
  Block block_;
};

SystemInterface gWatchdogInterface(Block::kWatchdog);
SystemInterface gGlobalInterface(Block::kGlobal);

class SysWatchdog final : public tSysWatchdog {
 public:
  ~SysWatchdog() override { Fpga().Destroy(Block::kWatchdog); }

  uint32_t readStatus(int32_t* status) override {
    Fpga().BeginCall(Block::kWatchdog, status);
    return Fpga().WatchdogStatusWord();
  }
  bool readAlive(int32_t* status) override {
    Fpga().BeginCall(Block::kWatchdog, status);
    return Fpga().WatchdogAlive();
  }
  bool readSecondaryAlive(int32_t* status) override {
    Fpga().BeginCall(Block::kWatchdog, status);
    return Fpga().SecondaryAlive();
  }
  void writeCommand(uint16_t command, int32_t* status) override {
    Fpga().BeginCall(Block::kWatchdog, status);
    Fpga().WatchdogCommand(command);
  }
  uint32_t readChallenge(int32_t* status) override {
    Fpga().BeginCall(Block::kWatchdog, status);
    return Fpga().Challenge();
  }
  tSystemInterface* getSystemInterface() override { return &gWatchdogInterface; }
};

class Power final : public tPower {
 public:
  ~Power() override { Fpga().Destroy(Block::kPower); }

  int32_t readInputVoltage(int32_t* status) override {
    Fpga().BeginCall(Block::kPower, status);
    return Fpga().InputVoltageRaw();
  }
  uint32_t readUserRailFaults(int32_t* status) override {
    Fpga().BeginCall(Block::kPower, status);
    return Fpga().UserRailFaults();
  }
  uint32_t readUserRailFaultDeltas(int32_t* status) override {
    Fpga().BeginCall(Block::kPower, status);
    return Fpga().UserRailFaultDeltas();
  }
};

class Global final : public tGlobal {
 public:
  ~Global() override { Fpga().Destroy(Block::kGlobal); }

  uint16_t readVersion(int32_t* status) override {
    Fpga().BeginCall(Block::kGlobal, status);
    return Fpga().HardwareVersion();
  }
  uint32_t readRevision(int32_t* status) override {
    Fpga().BeginCall(Block::kGlobal, status);
    return Fpga().HardwareRevision();
  }
  tSystemInterface* getSystemInterface() override { return &gGlobalInterface; }
  void writeCommLED(int value, int32_t* status) override { Write(0, value, status); }
  void writeModeLED(int value, int32_t* status) override { Write(1, value, status); }
  void writeStatusLight(int value, int32_t* status) override { Write(2, value, status); }
  bool readUserButton(int32_t* status) override {
    Fpga().BeginCall(Block::kGlobal, status);
    return Fpga().UserButton();
  }

 private:
  void Write(int which, int value, int32_t* status) {
    Fpga().BeginCall(Block::kGlobal, status);
    if (!Fpga().WriteLed(which, value)) Fail(status, kStatusBadValue);
  }
};

}  // namespace

tSysWatchdog* tSysWatchdog::create(int32_t* status) {
  return Fpga().Create(Block::kWatchdog, status) ? new SysWatchdog() : nullptr;
}

tPower* tPower::create(int32_t* status) {
  return Fpga().Create(Block::kPower, status) ? new Power() : nullptr;
}

tGlobal* tGlobal::create(int32_t* status) {
  return Fpga().Create(Block::kGlobal, status) ? new Global() : nullptr;
}

}  // namespace nQMT_2023_23_0_0
}  // namespace nFPGA

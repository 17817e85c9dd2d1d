// The library's objects: thin forwards to the simulated FPGA, each starting with the per-call status
// injection of its block.
#include <cstring>

#include "KestrelFabricLink.h"
#include "SimulatedFpga.h"

namespace nFPGA {
namespace nQMT_2023_23_0_0 {
namespace {

using fabriclink_sim::Block;
using fabriclink_sim::SimulatedFpga;
using Regs = SimulatedFpga::Registers;

SimulatedFpga& Fpga() { return SimulatedFpga::Instance(); }

// The first error sticks: a status that is already negative stays as it is, and a null status is
// ignored. After an injected -5, for example, a refused LED value still leaves -5.
void Fail(int32_t* status, int32_t code) {
  if (status != nullptr && *status >= 0) *status = code;
}

// Serves as the system interface of both the watchdog and the global block. Both instances read
// the same registers; block_ only decides whose injected statuses a call uses up.
class SystemInterface final : public tSystemInterface {
 public:
  explicit SystemInterface(Block block) : block_(block) {}

  void getHardwareGuid(uint32_t words[4], int32_t* status) override {
    Fpga().BeginCall(block_, status);
    // A null buffer skips the copy, though BeginCall has by then used up one injected call.
    // Otherwise the buffer needs room for all four words, which are copied while the lock is held.
    if (words != nullptr) Fpga().Read([&](Regs& r) { return std::memcpy(words, r.hardwareGuid, sizeof r.hardwareGuid); });
  }
  // Hands out the address of the register array, not a copy, so a later SetSoftwareGuid or Reset
  // shows through the same pointer.
  const uint32_t* getSoftwareGuid(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    return Fpga().Read([](Regs& r) { return static_cast<const uint32_t*>(r.softwareGuid); });
  }
  uint16_t getSoftwareVersion(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    return Fpga().Read([](Regs& r) { return r.softwareVersion; });
  }
  uint32_t getSoftwareRevision(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    return Fpga().Read([](Regs& r) { return r.softwareRevision; });
  }
  const char* getBitfileName(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    return Fpga().Read([](Regs& r) { return r.bitfileName.c_str(); });
  }
  void notifyReserve(int32_t* status) override {
    Fpga().BeginCall(block_, status);
    Fpga().NotifyReserve();
  }

 private:
  Block block_;
};

// Both objects have static lifetime and are shared by every caller of getSystemInterface, so
// callers must not delete them.
SystemInterface gWatchdogInterface(Block::kWatchdog);
SystemInterface gGlobalInterface(Block::kGlobal);

// Holds no state of its own: all instances work on the one simulated watchdog. Deleting an
// instance lowers the live count but does not stop a watchdog that is booted.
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
    return Fpga().Read([](Regs& r) { return r.secondaryAlive; });
  }
  void writeCommand(uint16_t command, int32_t* status) override {
    Fpga().BeginCall(Block::kWatchdog, status);
    Fpga().WatchdogCommand(command);
  }
  // The challenge stays the same until an answer is accepted or the FPGA is reset, so a caller
  // reads it first and then sends the matching answer through writeCommand.
  uint32_t readChallenge(int32_t* status) override {
    Fpga().BeginCall(Block::kWatchdog, status);
    return Fpga().Read([](Regs& r) { return r.challenge; });
  }
  tSystemInterface* getSystemInterface() override { return &gWatchdogInterface; }
};

class Power final : public tPower {
 public:
  ~Power() override { Fpga().Destroy(Block::kPower); }

  int32_t readInputVoltage(int32_t* status) override {
    Fpga().BeginCall(Block::kPower, status);
    return Fpga().Read([](Regs& r) { return r.inputVoltageRaw; });
  }
  uint32_t readUserRailFaults(int32_t* status) override {
    Fpga().BeginCall(Block::kPower, status);
    return Fpga().Read([](Regs& r) { return r.userRailFaults; });
  }
  uint32_t readUserRailFaultDeltas(int32_t* status) override {
    Fpga().BeginCall(Block::kPower, status);
    // Only the low 24 bits reach the caller: a register holding 0xFF000001 reads as 1.
    return Fpga().Read([](Regs& r) { return r.userRailFaultDeltas & 0x00FFFFFFu; });
  }
};

class Global final : public tGlobal {
 public:
  ~Global() override { Fpga().Destroy(Block::kGlobal); }

  uint16_t readVersion(int32_t* status) override {
    Fpga().BeginCall(Block::kGlobal, status);
    return Fpga().Read([](Regs& r) { return r.hardwareVersion; });
  }
  uint32_t readRevision(int32_t* status) override {
    Fpga().BeginCall(Block::kGlobal, status);
    return Fpga().Read([](Regs& r) { return r.hardwareRevision; });
  }
  tSystemInterface* getSystemInterface() override { return &gGlobalInterface; }
  void writeCommLED(int value, int32_t* status) override { Write(0, value, status); }
  void writeModeLED(int value, int32_t* status) override { Write(1, value, status); }
  void writeStatusLight(int value, int32_t* status) override { Write(2, value, status); }
  bool readUserButton(int32_t* status) override {
    Fpga().BeginCall(Block::kGlobal, status);
    return Fpga().Read([](Regs& r) { return r.userButton; });
  }

 private:
  void Write(int which, int value, int32_t* status) {
    Fpga().BeginCall(Block::kGlobal, status);
    // BeginCall has run by now, so a negative injected status takes precedence over
    // kStatusBadValue.
    if (!Fpga().WriteLed(which, value)) Fail(status, kStatusBadValue);
  }
};

}  // namespace

// The caller owns the returned object, and its destructor takes back the live count that Create
// raised. On failure the result is null and Create has stored the block's negative code, unless
// status already held an error.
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

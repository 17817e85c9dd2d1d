/*
 * Owns the watchdog and power objects and funnels their status codes into one shared word. Most
 * calls go through withWatchdog or withPower, which lock, run a lambda on a copy of the status and
 * store it back, or return a fallback when the object is absent. Feeding chains those calls into
 * command and answer pairs, while recoverFpgaStatus turns a bad status into a reset or a
 * re-creation. Public methods call each other with fpgaLock_ already held, so that mutex must
 * allow the same thread to lock it again.
 */
#include "netcomm/link/FpgaSupervisor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "KestrelWatchdogAnswer.h"

namespace fpga = nFPGA::nQMT_2023_23_0_0;
using vq::zel::osdep::MutexGuard;

namespace {

// Run state 01 (bits 31-30 of the status word): the watchdog has to be booted.
constexpr uint32_t kRunStateMask = 0xC0000000u;
constexpr uint32_t kRunStateNeedsBoot = 0x40000000u;

void PrintRevision(const char* label, uint32_t revision) {
  // Splits the word into 12, 8 and 12 bits, printed in hex: 0x12345678 gives 123.45.678.
  std::printf("%s: %X.%X.%X\n", label, revision >> 20, (revision >> 12) & 0xFF, revision & 0xFFF);
}

void PrintGuid(const char* label, const uint32_t words[4]) {
  std::printf("%s: 0x%08X%08X%08X%08X\n", label, words[0], words[1], words[2], words[3]);
}

// Runs f(*object, &status) on the supervisor's status word; fallback without the object. The caller
// holds the lock that guards the object and the status.
template <class Object, class R, class F>
R CallFpga(Object* object, std::atomic<int32_t>& fpgaStatus, R fallback, F f) {
  if (object == nullptr) return fallback;
  // The library wants a plain int32_t pointer, hence the copy. Load and store are two separate
  // steps, so the atomic alone would not stop another thread's status from being overwritten in
  // between; the caller's lock does.
  int32_t status = fpgaStatus;
  R result = f(*object, &status);
  fpgaStatus = status;
  return result;
}

}  // namespace

template <class R, class F>
R FpgaSupervisor::withWatchdog(R fallback, F f) {
  // The guard comes before get(), so the pointer cannot be replaced between being fetched and
  // being used.
  MutexGuard guard(fpgaLock_);
  return CallFpga(sysWatchdog_.get(), fpgaStatus_, fallback, f);
}

template <class R, class F>
R FpgaSupervisor::withPower(R fallback, F f) {
  MutexGuard guard(fpgaLock_);
  return CallFpga(power_.get(), fpgaStatus_, fallback, f);
}

FpgaIdentity& FpgaIdentity::process() {
  static FpgaIdentity identity;
  return identity;
}

void FpgaIdentity::readOnce(int32_t* status) {
  MutexGuard guard(lock_);
  if (printed_) return;
  std::unique_ptr<fpga::tGlobal> global(fpga::tGlobal::create(status));
  // With no tGlobal the version and revision keep their initial 0, and the creation error stays in
  // the caller's status.
  if (global) {
    // Identity reads take a status of their own.
    int32_t local = 0;
    hardwareVersion_ = static_cast<int16_t>(global->readVersion(&local));
    hardwareRevision_ = global->readRevision(&local);
    fpga::tSystemInterface* system = global->getSystemInterface();
    uint32_t hardwareGuid[4] = {};
    system->getHardwareGuid(hardwareGuid, &local);
    const uint32_t* softwareGuid = system->getSoftwareGuid(&local);
    PrintGuid("FPGA Hardware GUID", hardwareGuid);
    PrintGuid("FPGA Software GUID", softwareGuid);
    std::printf("FPGA Hardware Version: %X\n", global->readVersion(&local));
    std::printf("FPGA Software Version: %X\n", system->getSoftwareVersion(&local));
    PrintRevision("FPGA Hardware Revision", hardwareRevision_);
    PrintRevision("FPGA Software Revision", system->getSoftwareRevision(&local));
  }
  // Set even when the creation above failed, so the reading is not tried again.
  printed_ = true;
}

void FpgaIdentity::seedRandomOnce() {
  MutexGuard guard(lock_);
  if (randomSeeded_) return;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  randomSeeded_ = true;
}

void FpgaSupervisor::createFpgaObjects() {
  MutexGuard guard(fpgaLock_);
  // One copy runs through both creations and the identity reading, so a failure in any of them
  // ends up in fpgaStatus_.
  int32_t status = fpgaStatus_;
  // The replaced objects go first: the library then never holds two of a kind for us.
  sysWatchdog_.reset();
  power_.reset();
  sysWatchdog_.reset(fpga::tSysWatchdog::create(&status));
  power_.reset(fpga::tPower::create(&status));
  identity_.readOnce(&status);
  fpgaStatus_ = status;
}

void FpgaSupervisor::releaseFpgaObjects() {
  MutexGuard guard(fpgaLock_);
  // From here on the wrapped calls return their fallbacks until createFpgaObjects runs again.
  sysWatchdog_.reset();
  power_.reset();
}

void FpgaSupervisor::recoverFpgaStatus() {
  // Held throughout, so that no other thread's FPGA call stores a status between the test and the
  // reset below.
  MutexGuard guard(fpgaLock_);
  // The pending flag is tested as well because a failed re-creation leaves the status at 0, which
  // by itself would look healthy.
  if (fpgaStatus_ >= 0 && !fpgaRecreatePending_) return;
  bool recreate = fpgaStatus_ == fpga::kStatusFpgaReloaded || fpgaRecreatePending_;
  // Must precede the re-creation: FPGA calls never clear a negative status, so the old code would
  // make new, working objects look failed.
  fpgaStatus_ = 0;
  if (!recreate) return;
  createFpgaObjects();
  fpgaRecreatePending_ = fpgaStatus_ < 0;
  // Drops whatever was created, so a watchdog without its power object, or the reverse, is not
  // kept; the flag carries the failure over to the next call.
  if (fpgaRecreatePending_) releaseFpgaObjects();
  fpgaStatus_ = 0;
}

void FpgaSupervisor::writeWatchdogCommand(uint16_t value) {
  withWatchdog(0, [&](fpga::tSysWatchdog& w, int32_t* status) {
    w.writeCommand(value, status);
    return 0;
  });
}

void FpgaSupervisor::killWatchdog() { writeWatchdogCommand(fpga::kWatchdogKill); }

bool FpgaSupervisor::isWatchdogBooted() {
  return withWatchdog(false, [](fpga::tSysWatchdog& w, int32_t* status) {
    // Only the top two bits count: 0x40000005 masks to 0x40000000 and gives false, while
    // 0x80000005 gives true.
    return (w.readStatus(status) & kRunStateMask) != kRunStateNeedsBoot;
  });
}

bool FpgaSupervisor::readWatchdogActive() {
  return withWatchdog(false,
                      [](fpga::tSysWatchdog& w, int32_t* status) { return w.readAlive(status); });
}

bool FpgaSupervisor::readStatusBit4() {
  // The negation sits inside the lambda, so a missing object yields the plain fallback false
  // rather than an inverted true.
  return withWatchdog(
      false, [](fpga::tSysWatchdog& w, int32_t* status) { return !w.readSecondaryAlive(status); });
}

int32_t FpgaSupervisor::readInputVoltageRaw() {
  return withPower(int32_t{0},
                   [](fpga::tPower& p, int32_t* status) { return p.readInputVoltage(status); });
}

void FpgaSupervisor::feedWatchdog() {
  // One object for the whole sequence: the boot or feed and its answer must reach the same one.
  MutexGuard guard(fpgaLock_);
  if (!isWatchdogBooted()) {
    writeWatchdogCommand(fpga::kWatchdogBoot);
    // The boot command needs its own answer before the state is read again; the feed below then
    // gets a second one, from a freshly read challenge.
    answerWatchdogChallenge();
    if (!isWatchdogBooted()) std::printf("Failed to boot watchdog!!!\n");
  }
  writeWatchdogCommand(fpga::kWatchdogFeed);
  answerWatchdogChallenge();
}

void FpgaSupervisor::answerWatchdogChallenge() {
  MutexGuard guard(fpgaLock_);
  // Without a watchdog object the challenge is 0; an answer is still computed, but the write at
  // the end does nothing.
  const uint32_t challenge = withWatchdog(
      uint32_t{0}, [](fpga::tSysWatchdog& w, int32_t* status) { return w.readChallenge(status); });
  // Has to come before the first rand() below, or the salts would repeat the same sequence in each
  // process.
  identity_.seedRandomOnce();
  uint16_t response = 0;
  while (response == 0)
    response = fpga::WatchdogAnswer(challenge, static_cast<uint8_t>(std::rand()));
  writeWatchdogCommand(response);
}

void FpgaSupervisor::sendFpgaCounters(ProtocolDecoder* decoder) {
  if (decoder == nullptr) return;
  bool haveWatchdog = false;
  bool havePower = false;
  uint32_t statusWord = 0;
  uint32_t faults = 0;
  uint32_t deltas = 0;
  {
    MutexGuard guard(fpgaLock_);
    haveWatchdog = sysWatchdog_ != nullptr;
    havePower = power_ != nullptr;
    // Both objects are read into locals in one locked stretch; the decoder is called only after
    // the lock is gone, so a slow send cannot hold up watchdog feeding.
    int32_t status = fpgaStatus_;
    if (haveWatchdog) statusWord = sysWatchdog_->readStatus(&status);
    if (havePower) faults = power_->readUserRailFaults(&status);
    if (havePower) deltas = power_->readUserRailFaultDeltas(&status);
    fpgaStatus_ = status;
  }
  // Each counter set counts as delivered only when the decoder took it (result 0): a current-
  // generation driver station without a TCP client yet gets it with a later round instead of never.
  if (haveWatchdog) {
    // Bits 15-29 and bits 0-14 hold the two counts, below the run state in bits 30-31: 0x40018002
    // gives 3 and 2.
    const uint16_t counts[2] = {static_cast<uint16_t>((statusWord >> 15) & 0x7FFF),
                                static_cast<uint16_t>(statusWord & 0x7FFF)};
    // The && order matters: the decoder is called only for changed counts, and a refusal leaves
    // the old copy in place, so the next call finds the difference again.
    if (std::memcmp(counts, lastDisableCounts_, sizeof counts) != 0 &&
        decoder->setDisableCount(counts[0], counts[1]) == 0) {
      std::memcpy(lastDisableCounts_, counts, sizeof counts);
    }
  }
  if (havePower) {
    // The lowest byte of faults is left out here and leads the delta set below: 0x04030201 gives
    // rails 2, 3, 4 and delta[0] 1.
    const uint16_t rails[3] = {static_cast<uint16_t>((faults >> 8) & 0xFF),
                               static_cast<uint16_t>((faults >> 16) & 0xFF),
                               static_cast<uint16_t>((faults >> 24) & 0xFF)};
    if (std::memcmp(rails, lastRailFaultCounts_, sizeof rails) != 0 &&
        decoder->setUserRailFaultCount(rails[0], rails[1], rails[2]) == 0) {
      std::memcpy(lastRailFaultCounts_, rails, sizeof rails);
    }
    const uint8_t delta[4] = {
        static_cast<uint8_t>(faults & 0xFF), static_cast<uint8_t>(deltas & 0xFF),
        static_cast<uint8_t>((deltas >> 8) & 0xFF), static_cast<uint8_t>((deltas >> 16) & 0xFF)};
    if (std::memcmp(delta, lastRailFaultDelta_, sizeof delta) != 0 &&
        decoder->setUserRailFaultDelta(delta[0], delta[1], delta[2], delta[3]) == 0) {
      std::memcpy(lastRailFaultDelta_, delta, sizeof delta);
    }
  }
}

void FpgaSupervisor::notifyReserve() {
  withWatchdog(0, [](fpga::tSysWatchdog& w, int32_t* status) {
    w.getSystemInterface()->notifyReserve(status);
    return 0;
  });
}

void FpgaSupervisor::getFPGAHardwareVersion(int16_t* version, int32_t* revision) const {
  // Takes no lock because both values are atomics; either pointer may be null when the caller
  // wants just one.
  if (version != nullptr) *version = identity_.hardwareVersion();
  if (revision != nullptr) *revision = static_cast<int32_t>(identity_.hardwareRevision());
}

void FpgaSupervisor::getFPGAFileName(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  MutexGuard guard(fpgaLock_);
  // Emptied before the checks below, so each later early return leaves a valid empty string.
  buffer[0] = '\0';
  if (!sysWatchdog_) return;
  // An identity read: a local status, as for the identity lines.
  int32_t local = 0;
  const char* name = sysWatchdog_->getSystemInterface()->getBitfileName(&local);
  if (name == nullptr) return;
  // Leaves room for the NUL: with size 8 at most 7 characters are copied, and with size 1 none.
  const size_t length = ::strnlen(name, size - 1);
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
}

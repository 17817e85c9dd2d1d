// The link object's FPGA objects: creation (with the identity lines printed once per process),
// re-creation after the FPGA was reloaded, and the watchdog's reads and commands.
//
// Every FPGA call gets the link's status word: a call never clears it and stores a negative code
// when it fails. The word is shared with robot-program threads without a lock, so each call works on
// a copy that is stored back afterwards.
#include <cstdio>

#include "NetworkCommunication.h"

namespace fpga = nFPGA::nQMT_2023_23_0_0;

namespace {

// The identity lines go out the first time the objects are created in the process.
bool gIdentityPrinted = false;

// Watchdog commands of the loaded bitfile.
constexpr uint16_t kWatchdogKill = 0xDEAD;

// Run state 01 (bits 31-30 of the status word): the watchdog has to be booted.
constexpr uint32_t kRunStateMask = 0xC0000000u;
constexpr uint32_t kRunStateNeedsBoot = 0x40000000u;

void PrintRevision(const char* label, uint32_t revision) {
  std::printf("%s: %X.%X.%X\n", label, revision >> 20, (revision >> 12) & 0xFF, revision & 0xFFF);
}

void PrintGuid(const char* label, const uint32_t words[4]) {
  std::printf("%s: 0x%08X%08X%08X%08X\n", label, words[0], words[1], words[2], words[3]);
}

}  // namespace

void NetworkCommunication::createFpgaObjects() {
  int32_t status = fpgaStatus_;
  // The replaced objects go first: the library then never holds two of a kind for us.
  sysWatchdog_.reset();
  power_.reset();
  sysWatchdog_.reset(fpga::tSysWatchdog::create(&status));
  power_.reset(fpga::tPower::create(&status));

  if (!gIdentityPrinted) {
    std::unique_ptr<fpga::tGlobal> global(fpga::tGlobal::create(&status));
    if (global) {
      int32_t local = 0;
      fpgaHardwareVersion_ = static_cast<int16_t>(global->readVersion(&local));
      fpgaHardwareRevision_ = global->readRevision(&local);
      fpga::tSystemInterface* system = global->getSystemInterface();
      uint32_t hardwareGuid[4] = {};
      system->getHardwareGuid(hardwareGuid, &local);
      const uint32_t* softwareGuid = system->getSoftwareGuid(&local);
      PrintGuid("FPGA Hardware GUID", hardwareGuid);
      PrintGuid("FPGA Software GUID", softwareGuid);
      std::printf("FPGA Hardware Version: %X\n", global->readVersion(&local));
      std::printf("FPGA Software Version: %X\n", system->getSoftwareVersion(&local));
      PrintRevision("FPGA Hardware Revision", fpgaHardwareRevision_);
      PrintRevision("FPGA Software Revision", system->getSoftwareRevision(&local));
    }
    gIdentityPrinted = true;
  }
  fpgaStatus_ = status;
}

void NetworkCommunication::releaseFpgaObjects() {
  sysWatchdog_.reset();
  power_.reset();
}

void NetworkCommunication::recoverFpgaStatus() {
  if (fpgaStatus_ >= 0 && !fpgaRecreatePending_) return;
  bool recreate = fpgaStatus_ == fpga::kStatusFpgaReloaded || fpgaRecreatePending_;
  fpgaStatus_ = 0;
  if (!recreate) return;
  createFpgaObjects();
  // A creation that failed leaves no half set of objects and is tried again after the next accepted
  // packet; forgetting it would leave the robot without watchdog and battery for good.
  fpgaRecreatePending_ = fpgaStatus_ < 0;
  if (fpgaRecreatePending_) releaseFpgaObjects();
  fpgaStatus_ = 0;
}

void NetworkCommunication::writeWatchdogCommand(uint16_t value) {
  if (!sysWatchdog_) return;
  int32_t status = fpgaStatus_;
  sysWatchdog_->writeCommand(value, &status);
  fpgaStatus_ = status;
}

void NetworkCommunication::killWatchdog() { writeWatchdogCommand(kWatchdogKill); }

bool NetworkCommunication::isWatchdogBooted() {
  if (!sysWatchdog_) return false;
  int32_t status = fpgaStatus_;
  uint32_t word = sysWatchdog_->readStatus(&status);
  fpgaStatus_ = status;
  return (word & kRunStateMask) != kRunStateNeedsBoot;
}

bool NetworkCommunication::readWatchdogActive() {
  if (!sysWatchdog_) return false;
  int32_t status = fpgaStatus_;
  bool alive = sysWatchdog_->readAlive(&status);
  fpgaStatus_ = status;
  return alive;
}

bool NetworkCommunication::readStatusBit4() {
  if (!sysWatchdog_) return false;
  int32_t status = fpgaStatus_;
  bool second = sysWatchdog_->readSecondaryAlive(&status);
  fpgaStatus_ = status;
  return !second;
}

// Placeholders: no feed and no counters yet.
void NetworkCommunication::feedWatchdog() {}

void NetworkCommunication::answerWatchdogChallenge() {}

void NetworkCommunication::sendFpgaCounters() {}

void NetworkCommunication::getFPGAHardwareVersion(int16_t* version, int32_t* revision) {
  if (version != nullptr) *version = fpgaHardwareVersion_;
  if (revision != nullptr) *revision = static_cast<int32_t>(fpgaHardwareRevision_);
}

void NetworkCommunication::getFPGAFileName(char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
}

/*
 * Lets tests set up and inspect the simulated FPGA through free functions that forward to its
 * single instance. Setters of plain registers go through Update, which holds the lock but neither
 * checks the watchdog's expiry nor writes the state file. Getters built on Read run the expiry
 * check first, so even a query can record a timeout.
 */
#include "KestrelFabricLinkSim.h"

#include <cstring>

#include "SimulatedFpga.h"

namespace fabriclink_sim {
namespace {
SimulatedFpga& Fpga() { return SimulatedFpga::Instance(); }
using Regs = SimulatedFpga::Registers;
}  // namespace

void Reset() { Fpga().Reset(); }
void SetCreateStatus(Block block, int32_t status) { Fpga().SetCreateStatus(block, status); }
void InjectCallStatus(Block block, int32_t status, uint32_t calls) {
  Fpga().InjectCallStatus(block, status, calls);
}

void SetInputVoltageRaw(int32_t raw) { Fpga().Update([&](Regs& r) { r.inputVoltageRaw = raw; }); }
void SetUserRailFaults(uint32_t word) { Fpga().Update([&](Regs& r) { r.userRailFaults = word; }); }
void SetUserRailFaultDeltas(uint32_t word) {
  Fpga().Update([&](Regs& r) { r.userRailFaultDeltas = word; });
}
void SetUserButton(bool pressed) { Fpga().Update([&](Regs& r) { r.userButton = pressed; }); }
void SetSecondaryAlive(bool alive) { Fpga().Update([&](Regs& r) { r.secondaryAlive = alive; }); }
// The new limit is measured from the last accepted answer, so shortening it can make a booted
// watchdog expire at the next check. Zero turns expiry off.
void SetWatchdogTimeoutMs(uint32_t ms) { Fpga().Update([&](Regs& r) { r.watchdogTimeoutMs = ms; }); }
// Later timeouts count on from the expirations value given here.
void SetWatchdogCounters(uint16_t expirations, uint16_t powerFaults) {
  Fpga().Update([&](Regs& r) {
    r.watchdog.expirations = expirations;
    r.powerFaultCount = powerFaults;
  });
}
void SetHardwareVersion(uint16_t version) {
  Fpga().Update([&](Regs& r) { r.hardwareVersion = version; });
}
void SetHardwareRevision(uint32_t revision) {
  Fpga().Update([&](Regs& r) { r.hardwareRevision = revision; });
}
void SetHardwareGuid(const uint32_t words[4]) {
  Fpga().Update([&](Regs& r) { std::memcpy(r.hardwareGuid, words, sizeof r.hardwareGuid); });
}
void SetSoftwareGuid(const uint32_t words[4]) {
  Fpga().Update([&](Regs& r) { std::memcpy(r.softwareGuid, words, sizeof r.softwareGuid); });
}
void SetSoftwareVersion(uint16_t version) {
  Fpga().Update([&](Regs& r) { r.softwareVersion = version; });
}
void SetSoftwareRevision(uint32_t revision) {
  Fpga().Update([&](Regs& r) { r.softwareRevision = revision; });
}
void SetBitfileName(const std::string& name) {
  Fpga().Update([&](Regs& r) { r.bitfileName = name; });
}

Lights GetLights() {
  return Fpga().Read([](Regs& r) { return r.lights; });
}
// Empties the log, so each write is returned at most once.
std::vector<LightWrite> TakeLightWrites() { return Fpga().TakeLightWrites(); }
WatchdogState GetWatchdogState() {
  return Fpga().Read([](Regs& r) { return r.watchdog; });
}
uint32_t GetReserveCount() {
  return Fpga().Read([](Regs& r) { return r.reserveCount; });
}
uint32_t GetCreateCount(Block block) {
  return Fpga().Read([&](Regs& r) { return r.created[static_cast<size_t>(block)]; });
}
// Falls when an object is deleted, whereas the created count only grows until Reset clears both.
uint32_t GetLiveCount(Block block) {
  return Fpga().Read([&](Regs& r) { return r.live[static_cast<size_t>(block)]; });
}

}  // namespace fabriclink_sim

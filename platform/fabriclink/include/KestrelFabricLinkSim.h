// Test controls of the simulated FPGA behind the libKestrel_QMT_FabricLink stand-in.
//
// In-process tests set the simulated hardware's inputs and read its outputs through the functions
// below. Black-box tests that run a program linked against the stand-in use two files instead:
//
//   KESTREL_FABRICLINK_CONTROL=<path>  a text file of key=value lines, read again whenever it changes
//                                      (checked on every object creation and input read). Keys:
//       input_voltage_raw, user_rail_faults, user_rail_fault_deltas, user_button (0/1),
//       secondary_alive (0/1), watchdog_timeout_ms, hardware_version, hardware_revision,
//       create_status_global, create_status_power, create_status_watchdog (0 or a negative code),
//       inject_status_global, inject_status_power, inject_status_watchdog ("<code> <calls>", applied
//       once each time the file changes).
//     Numbers are decimal or 0x-prefixed hexadecimal. Unknown keys and malformed lines are ignored.
//   KESTREL_FABRICLINK_STATE=<path>    rewritten (temporary file and rename) after every change of an
//                                      output, as key=value lines: comm_led, mode_led, status_light,
//                                      watchdog_booted, watchdog_alive, watchdog_boots, watchdog_feeds,
//                                      watchdog_kills, watchdog_bad_answers, watchdog_expirations,
//                                      reserve_count.
//
// The simulated bitfile's watchdog: the commands kWatchdogBoot, kWatchdogFeed and kWatchdogKill; after
// a boot or feed command the next write must be the answer to the current challenge
// (WatchdogAnswer with any salt), otherwise the boot or feed does not count. A booted watchdog that is
// not fed within its timeout (default 250 ms, 0 = never) expires: the expiration counter of the status
// word rises and it must be booted again. A kill stops it the same way without counting an expiration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KestrelWatchdogAnswer.h"

namespace fabriclink_sim {

enum class Block { kGlobal, kPower, kWatchdog };

// The simulated bitfile's commands and answer rule are those of the FPGA interface
// (KestrelWatchdogAnswer.h).
using nFPGA::nQMT_2023_23_0_0::kWatchdogBoot;
using nFPGA::nQMT_2023_23_0_0::kWatchdogFeed;
using nFPGA::nQMT_2023_23_0_0::kWatchdogKill;
using nFPGA::nQMT_2023_23_0_0::WatchdogAnswer;

// Power-on state: default inputs, no failures, watchdog not booted, lights off, counters 0.
void Reset();

// Creation of the block's objects stores status (negative) and returns null; 0 lets them succeed.
void SetCreateStatus(Block block, int32_t status);
// The next `calls` accessor calls on objects of the block store status (for example -63195).
void InjectCallStatus(Block block, int32_t status, uint32_t calls);

// Inputs.
void SetInputVoltageRaw(int32_t raw);
void SetUserRailFaults(uint32_t word);
void SetUserRailFaultDeltas(uint32_t word);
void SetUserButton(bool pressed);
void SetSecondaryAlive(bool alive);
void SetWatchdogTimeoutMs(uint32_t ms);
void SetWatchdogCounters(uint16_t expirations, uint16_t powerFaults);
void SetHardwareVersion(uint16_t version);
void SetHardwareRevision(uint32_t revision);
void SetHardwareGuid(const uint32_t words[4]);
void SetSoftwareGuid(const uint32_t words[4]);
void SetSoftwareVersion(uint16_t version);
void SetSoftwareRevision(uint32_t revision);
void SetBitfileName(const std::string& name);

// Outputs.
struct Lights {
  int commLed = 0;
  int modeLed = 0;
  int statusLight = 0;
};
Lights GetLights();

// Every accepted light write, oldest first, with the monotonic time it was made at (the newest
// kMaxLightWrites are kept). Taking them clears the record; Reset does too.
enum class Light { kComm, kMode, kStatus };
struct LightWrite {
  Light light = Light::kComm;
  int value = 0;
  double seconds = 0;  // CLOCK_MONOTONIC
};
constexpr size_t kMaxLightWrites = 65536;
std::vector<LightWrite> TakeLightWrites();

struct WatchdogState {
  bool booted = false;
  bool alive = false;
  uint16_t lastCommand = 0;
  uint32_t boots = 0;  // accepted boots
  uint32_t feeds = 0;  // accepted feeds
  uint32_t kills = 0;
  uint32_t badAnswers = 0;  // answers that did not match, or came without a boot or feed
  uint32_t expirations = 0;
};
WatchdogState GetWatchdogState();

uint32_t GetReserveCount();
// Objects of the block created so far, and those not yet deleted.
uint32_t GetCreateCount(Block block);
uint32_t GetLiveCount(Block block);

}  // namespace fabriclink_sim

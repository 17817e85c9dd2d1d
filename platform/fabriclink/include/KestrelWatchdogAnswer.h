// The system watchdog's commands and its challenge-response rule, as the loaded bitfile defines them.
//
// Whoever feeds the watchdog computes the answer with this rule, and the FPGA checks it with the same
// one: after a boot or feed command, the next write must be WatchdogAnswer(challenge, salt) for the
// current challenge and any salt, or the boot or feed does not count.
#pragma once

#include <cstdint>

namespace nFPGA {
namespace nQMT_2023_23_0_0 {

constexpr uint16_t kWatchdogBoot = 0xB007;
constexpr uint16_t kWatchdogFeed = 0xFEED;
constexpr uint16_t kWatchdogKill = 0xDEAD;

// Seven bits of salt pick one challenge byte and are mixed into the answer. The answer never has bit
// 15 set, so it cannot be taken for a command; it is 0 (never accepted) for one salt and byte pair,
// so a caller draws another salt then.
constexpr uint16_t WatchdogAnswer(uint32_t challenge, uint8_t salt) {
  const uint32_t s = salt & 0x7Fu;
  const uint32_t b = (challenge >> (8u * (s & 3u))) & 0xFFu;
  return static_cast<uint16_t>((s << 8) | ((b ^ s ^ 0xA5u) & 0xFFu));
}

}  // namespace nQMT_2023_23_0_0
}  // namespace nFPGA

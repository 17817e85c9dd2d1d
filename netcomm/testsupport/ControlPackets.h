// Current-generation control packets as a driver station sends them, for tests that play one.
#pragma once

#include <cstdint>
#include <vector>

namespace nettest {

// A record: [size][id][data], the size counting the id.
inline std::vector<uint8_t> Record(uint8_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(data.size() + 1), id};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// Header (sequence, protocol byte 1, control, request, station) and records.
inline std::vector<uint8_t> ControlPacket(uint16_t sequence, uint8_t control = 0,
                                          uint8_t request = 0, uint8_t station = 0,
                                          const std::vector<std::vector<uint8_t>>& records = {}) {
  // clang-format off
  std::vector<uint8_t> p = {static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 1,
                            control, request, station};
  // clang-format on
  for (const std::vector<uint8_t>& r : records) p.insert(p.end(), r.begin(), r.end());
  return p;
}

}  // namespace nettest

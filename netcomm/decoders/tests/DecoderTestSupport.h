// What the decoder generations' tests share: building a reply into a guarded buffer, the sequence
// window's table of cases, and per-CPU load figures.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/decoders/tests/ControlPacketBuilder.h"

namespace decodertest {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xCC;
constexpr size_t kGuard = 16;

// The reply built into `capacity` bytes of kUntouched followed by kGuard more: the whole buffer, and
// in *length what the decoder reported.
inline Bytes BuildReply(ProtocolDecoder& d, int32_t capacity, int32_t* length) {
  Bytes buffer(static_cast<size_t>(capacity) + kGuard, kUntouched);
  *length = capacity;
  d.buildReply(buffer.data(), length);
  return buffer;
}

// The reply's bytes; nothing may be written past the capacity.
inline Bytes Reply(ProtocolDecoder& d, int32_t capacity = 1500) {
  int32_t length = 0;
  Bytes buffer = BuildReply(d, capacity, &length);
  for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kUntouched) << "written past the capacity at " << i;
  }
  EXPECT_LE(length, capacity);
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

// One packet of a sequence-window case: its number, and whether it is accepted and raises the
// resync flag.
struct WindowStep {
  uint16_t sequence;
  bool accepted;
  bool resync;
};

struct WindowCase {
  const char* name;
  std::vector<WindowStep> steps;
};

// The cases both tagged generations share (SequenceWindow.h).
inline std::vector<WindowCase> CommonWindowCases() {
  // clang-format off
  return {
      {"jump: third of a consecutive run", {{6, false, false}, {7, false, false}, {8, true, true}}},
      {"duplicate refused", {{1, true, false}, {1, false, false}, {2, true, false}}},
      {"broken run starts over",
       {{100, false, false}, {101, false, false}, {50, false, false}, {51, false, false},
        {52, false, false}, {53, true, true}}},
      {"wrap from 65535 to 0",
       {{65533, false, false}, {65534, false, false}, {65535, true, true}, {0, false, false},
        {1, false, false}, {2, true, true}, {3, true, false}}},
  };
  // clang-format on
}

// Runs each case through a fresh decoder, with bare packets of the given protocol byte.
inline void ExpectWindow(const std::vector<WindowCase>& cases,
                         const std::function<std::unique_ptr<ProtocolDecoder>()>& make,
                         uint8_t version) {
  for (const WindowCase& c : cases) {
    std::unique_ptr<ProtocolDecoder> d = make();
    for (const WindowStep& s : c.steps) {
      ControlPacketBuilder p(s.sequence, 0, 0, 0, version);
      EXPECT_EQ(d->decodePacket(p.Data(), static_cast<uint32_t>(p.Size())), s.accepted)
          << c.name << " at " << s.sequence;
      EXPECT_EQ(d->takeResyncFlag(), s.resync) << c.name << " at " << s.sequence;
    }
  }
}

// Load figures for setCPULoad: seven values per CPU, one CPU after the other.
inline std::vector<double> CpuLoads(std::initializer_list<std::array<double, 7>> cpus) {
  std::vector<double> loads;
  for (const auto& cpu : cpus) loads.insert(loads.end(), cpu.begin(), cpu.end());
  return loads;
}

}  // namespace decodertest

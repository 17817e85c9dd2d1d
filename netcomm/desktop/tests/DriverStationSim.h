// A driver station for the desktop library's tests: loopback UDP peers and the control packets of the
// three generations. Knows nothing of the library, so black-box tests of the built module use it too.
#pragma once

#include <cstdint>
#include <vector>

#include "netcomm/decoders/tests/LegacyRecordBuilder.h"
#include "netcomm/testsupport/ControlPackets.h"
#include "netcomm/testsupport/UdpPeer.h"
#include "netcomm/testsupport/WaitFor.h"

namespace desktoptest {

using Bytes = std::vector<uint8_t>;

using nettest::WaitFor;
using Peer = nettest::UdpPeer;

// ---- Control packets of the three generations ----

constexpr uint8_t kEnabled = 0x04;
constexpr uint8_t kFieldAttached = 0x08;
constexpr uint8_t kEStop = 0x80;
// Current generation: bit 0 test, bit 1 autonomous.
constexpr uint8_t kTest = 0x01;
constexpr uint8_t kAutonomous = 0x02;

// Current generation (protocol byte 1): header and records.
using nettest::ControlPacket;
using nettest::Record;

// Previous generation (protocol byte 0): the same header; control bit 0 autonomous, 1 test.
inline Bytes PreviousPacket(uint16_t sequence, uint8_t control = 0) {
  return {static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, control, 0, 0};
}

// Legacy generation: a 1024-byte record with its CRC; control bit 2 resync marker (a station's first
// packets carry it, and the generation is told by it), 5 enabled, 6 not e-stopped.
inline Bytes LegacyPacket(uint16_t sequence, uint8_t control = 0x44) {
  return LegacyRecordBuilder(sequence, control).Bytes();
}

}  // namespace desktoptest

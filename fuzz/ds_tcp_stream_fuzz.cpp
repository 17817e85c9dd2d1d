// The driver station's primary TCP stream as the robot reads it: bytes arrive in pieces of any size
// (as socket reads hand them over) into the connection's receive buffer, every complete message is
// taken and dispatched by the current generation's TCP side, and what it stored is then read back
// through the getters robot programs use.
//
// Input: chunks (ChunkReader.h); each chunk's bytes are appended as far as the buffer has room, and
// its flags say how many messages are then taken (0 to 7) and whether the getters run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DecoderExercise.h"
#include "netcomm/decoders/ProtocolDecoder1Tcp.h"
#include "netcomm/decoders/TcpReceiveBuffer.h"

namespace {

using decoderfuzz::Check;

void ReadBack(ProtocolDecoder1Tcp& tcp) {
  std::string eventName;
  int32_t matchType = -1;
  uint16_t matchNumber = 0;
  uint8_t replay = 0;
  tcp.getMatchInfo(eventName, &matchType, &matchNumber, &replay);
  Check(eventName.size() <= 255);
  Check(tcp.getGameSpecificData().size() < kTcpMaxMessageSize);
  for (int j = 0; j < 256; j += 17) {
    uint8_t isXbox = 0, type = 0, buttons = 0, povs = 0;
    char name[257];
    name[256] = 'x';  // the getter writes at most 255 bytes and the NUL
    uint8_t axisTypes[12];
    uint8_t axisCount = sizeof axisTypes;
    if (tcp.getJoystickDesc(static_cast<uint8_t>(j), &isXbox, &type, name, &axisCount, axisTypes,
                            &buttons, &povs)) {
      Check(name[256] == 'x');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProtocolDecoder1Tcp tcp(ProtocolDecoder::TcpPorts{0, 0, false});
  TcpReceiveBuffer received;
  std::vector<uint8_t> message(kTcpMaxFramedMessage);
  decoderfuzz::ForEachChunk(data, size, 4096, [&](const FuzzChunk& chunk) {
    const uint32_t room = received.Room();
    const uint32_t n = chunk.bytes.size() < room ? static_cast<uint32_t>(chunk.bytes.size()) : room;
    Check(received.Append(chunk.bytes.data(), n) == n);
    for (int taken = 0; taken < (chunk.flags & 7); ++taken) {
      const uint32_t total = received.NextMessageSize();
      if (total == 0) break;
      Check(total >= 2 && total <= kTcpMaxFramedMessage);
      Check(received.TakeMessage(message.data(), total) == total);
      tcp.dispatch(message.data(), total);
    }
    if (chunk.flags & 8) ReadBack(tcp);
  });
  ReadBack(tcp);
  return 0;
}

// Fuzzes the TCP message framing and the decoding of incoming messages.
//
// Input: a control byte stream and a payload. The first byte picks the receive buffer's capacity;
// then, until the input ends, one byte picks an action: append the next n payload bytes (as a
// socket read would hand them over) or take a message with a buffer of a chosen size. Every message
// taken is compared with a plain reference split of the appended bytes and handed to the parser
// its tag selects; the parsers' results are checked for their invariants.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DecoderExercise.h"
#include "netcomm/decoders/TcpMessages.h"
#include "netcomm/decoders/TcpReceiveBuffer.h"

namespace {

using decoderfuzz::Check;

void Parse(const uint8_t* message, uint32_t total) {
  if (total < 3) return;
  switch (message[2]) {
    case nTcpMessages::kTagJoystickDescriptor: {
      uint8_t joystick;
      bool present;
      nTcpMessages::JoystickDescriptor d;
      if (nTcpMessages::ParseJoystickDescriptor(message, total, &joystick, &present, d) &&
          present) {
        Check(d.name.size() <= 255 && d.name.find('\0') == std::string::npos);
        Check(d.axisTypes.size() <= 255);
      }
      break;
    }
    case nTcpMessages::kTagMatchInfoLetter:
    case nTcpMessages::kTagMatchInfo: {
      nTcpMessages::MatchInfo info;
      bool ok = message[2] == nTcpMessages::kTagMatchInfo
                    ? nTcpMessages::ParseMatchInfo(message, total, info)
                    : nTcpMessages::ParseMatchInfoLetter(message, total, info);
      if (ok) {
        Check(info.eventName.size() <= 255 && info.eventName.find('\0') == std::string::npos);
        if (message[2] == nTcpMessages::kTagMatchInfoLetter) {
          Check(info.matchType >= 0 && info.matchType <= 3 && info.replayNumber == 0 &&
                info.matchNumber <= 255);
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Small capacities are raised to one largest message; larger ones up to twice that.
  TcpReceiveBuffer buffer(static_cast<uint32_t>(data[0]) * 1024u);
  std::vector<uint8_t> appended;  // every byte the buffer took, for the reference split
  size_t referenceAt = 0;
  std::vector<uint8_t> out;
  size_t at = 1;
  while (at < size) {
    uint8_t action = data[at++];
    if (action & 0x80) {
      // Append the next (action & 0x7F) * 37 + 1 bytes, or what is left.
      size_t want = static_cast<size_t>(action & 0x7F) * 37 + 1;
      size_t n = want < size - at ? want : size - at;
      uint32_t room = buffer.Room();
      uint32_t took = buffer.Append(data + at, static_cast<uint32_t>(n));
      Check(took == (n < room ? n : room));
      appended.insert(appended.end(), data + at, data + at + took);
      at += n;
      continue;
    }
    // Take with a buffer of a chosen size (exact allocation, so a write past it is caught).
    uint32_t capacity = action < 0x40 ? static_cast<uint32_t>(action) : kTcpMaxFramedMessage;
    out.assign(capacity, 0);
    uint32_t total = buffer.TakeMessage(capacity ? out.data() : nullptr, capacity);
    // The reference: the next complete message of the appended bytes.
    size_t left = appended.size() - referenceAt;
    size_t expected = 0;
    if (left >= 2) {
      expected =
          ((static_cast<size_t>(appended[referenceAt]) << 8) | appended[referenceAt + 1]) + 2;
      if (expected > left) expected = 0;
    }
    if (capacity == 0) {
      Check(total == 0);
      continue;
    }
    Check(total == expected);
    if (total == 0 || total > capacity) continue;
    Check(std::memcmp(out.data(), appended.data() + referenceAt, total) == 0);
    referenceAt += total;
    Parse(out.data(), total);
  }
  Check(buffer.Size() == appended.size() - referenceAt);
  return 0;
}

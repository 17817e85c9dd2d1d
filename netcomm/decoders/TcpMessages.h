// The current generation's TCP messages: tags, the incoming layouts the robot reads, and the
// framed buffer outgoing messages are written into.
//
// Framing, both directions: a uint16 size, big-endian, counting the tag byte and the data; the tag;
// size - 1 data bytes. Fields inside messages are big-endian; floats are IEEE-754 singles.
//
// Incoming (driver station to robot, primary port):
//   2  joystick descriptor: joystick, isXbox, type (255 = no joystick), name length n, n name bytes,
//      axis count a, a axis types, button count, POV count
//   3  match information, letter form: name length n, n name bytes, match-type letter ("P" 1,
//      "Q" 2, "E" 3, else 0), match number (uint8); the replay number becomes 0
//   7  match information: name length n, n name bytes, match type (uint8), match number (uint16),
//      replay number (uint8)
//   14 game-specific data: all data bytes
// Names end at their first NUL. A message whose declared lengths run past its end is malformed: the
// parsers refuse it whole rather than read past the bytes that arrived.
//
// Outgoing layouts are written by ProtocolDecoder1's TCP side through OutgoingTcpMessage.
#pragma once

#include <ace/Message_Block.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netcomm/decoders/TcpReceiveBuffer.h"

namespace nTcpMessages {

// Driver station to robot.
constexpr uint8_t kTagJoystickDescriptor = 2;
constexpr uint8_t kTagMatchInfoLetter = 3;
constexpr uint8_t kTagMatchInfo = 7;
constexpr uint8_t kTagGameData = 14;
// Robot to driver station.
constexpr uint8_t kTagErrorData = 0;
constexpr uint8_t kTagUsage = 1;
constexpr uint8_t kTagDisableCount = 4;
constexpr uint8_t kTagRailFaultCount = 5;
constexpr uint8_t kTagVersion = 10;
constexpr uint8_t kTagError = 11;
constexpr uint8_t kTagConsoleLine = 12;
constexpr uint8_t kTagRailFaultDelta = 13;

// The joystick type that means "no joystick here": its descriptor is removed.
constexpr uint8_t kNoJoystick = 255;

struct JoystickDescriptor {
  uint8_t isXbox = 0;
  uint8_t type = 0;
  std::string name;  // at most 255 bytes, no NUL
  std::vector<uint8_t> axisTypes;
  uint8_t buttonCount = 0;
  uint8_t povCount = 0;
};

struct MatchInfo {
  std::string eventName;
  int32_t matchType = 0;
  uint16_t matchNumber = 0;
  uint8_t replayNumber = 0;
};

// Parsers of incoming messages. message points at the whole framed message and total is its size
// with the prefix (at least 3: prefix and tag). Each answers false, with its outputs unspecified,
// when the message is too short for the fields it declares.

// *present is false for type 255 (the joystick has no descriptor); the other fields are then not
// read.
bool ParseJoystickDescriptor(const uint8_t* message, uint32_t total, uint8_t* joystick,
                             bool* present, JoystickDescriptor& descriptor);
bool ParseMatchInfoLetter(const uint8_t* message, uint32_t total, MatchInfo& info);
bool ParseMatchInfo(const uint8_t* message, uint32_t total, MatchInfo& info);

// The longest prefix of text of at most maxBytes bytes that does not end inside a UTF-8 sequence.
// Used to cut strings that the message format cannot carry whole.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// A framed outgoing message: exactly size + 2 bytes in an ACE message block, the size field and
// the tag already written, the data appended field by field. The caller computes the data length
// first (at most kTcpMaxMessageSize - 1) and then appends exactly that many bytes.
class OutgoingTcpMessage {
 public:
  OutgoingTcpMessage(uint8_t tag, uint32_t dataLength);
  OutgoingTcpMessage(const OutgoingTcpMessage&) = delete;
  OutgoingTcpMessage& operator=(const OutgoingTcpMessage&) = delete;

  OutgoingTcpMessage& U8(uint8_t v);
  OutgoingTcpMessage& U16(uint16_t v);
  OutgoingTcpMessage& U32(uint32_t v);
  OutgoingTcpMessage& Float(float v);
  OutgoingTcpMessage& Bytes(const void* data, size_t length);

  const ACE_Message_Block& Block() const { return block_; }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(block_.rd_ptr()); }
  // Bytes written so far; the full size + 2 once every field is in.
  uint32_t Length() const { return static_cast<uint32_t>(block_.length()); }

 private:
  uint8_t* Claim(size_t n);

  ACE_Message_Block block_;
};

}  // namespace nTcpMessages

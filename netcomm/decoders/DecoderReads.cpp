/*
 * Turns a robot program's calls on a decoder that may be absent into a status code and values
 * written through the caller's pointers. With a decoder, a call is forwarded to it and its results
 * are copied out or written by the decoder directly. Nothing is remembered between calls, so the
 * decoder is the only shared state. It has to stay alive until the function returns, because some
 * functions call it more than once.
 */
#include "netcomm/decoders/DecoderReads.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace nDecoderReads {

namespace {

// Axes and POVs share their layout: values[0] the count, the values after it.
using JoystickValueReader = void (ProtocolDecoder::*)(uint8_t, int16_t*, uint8_t);
// The member pointer picks the axis or POV reader, so both calls share one treatment of null.
// Without a decoder values[0] is still written, so the array needs room for that element even when
// maxCount is 0.
int32_t ReadJoystickValues(ProtocolDecoder* decoder, JoystickValueReader read, uint8_t joystick,
                           int16_t* values, uint8_t maxCount) {
  if (decoder == nullptr) {
    if (values != nullptr) values[0] = 0;
    return kNoDecoder;
  }
  if (values != nullptr) (decoder->*read)(joystick, values, maxCount);
  return 0;
}

}  // namespace

int32_t getAllianceStation(ProtocolDecoder* decoder, int32_t* station) {
  // A null station counts as a failure here, whereas getMatchTime and getPDPType answer 0 for a
  // null output as long as a decoder exists.
  if (decoder == nullptr || station == nullptr) return kNoDecoder;
  *station = decoder->getAllianceStation();
  return 0;
}

int32_t getMatchTime(ProtocolDecoder* decoder, float* seconds) {
  // The value and the status are decided separately: the caller gets -1 even when it ignores the
  // returned kNoDecoder.
  if (seconds != nullptr) *seconds = decoder != nullptr ? decoder->getMatchTime() : -1.0f;
  return decoder != nullptr ? 0 : kNoDecoder;
}

int32_t getJoystickAxes(ProtocolDecoder* decoder, uint8_t joystick, int16_t* axes,
                        uint8_t maxCount) {
  return ReadJoystickValues(decoder, &ProtocolDecoder::getJoystickAxes, joystick, axes, maxCount);
}

int32_t getJoystickButtons(ProtocolDecoder* decoder, uint8_t joystick, uint32_t* buttons,
                           uint8_t* count) {
  if (decoder == nullptr) {
    if (count != nullptr) *count = 0;
    return kNoDecoder;
  }
  // The button count comes only as a by-product of reading the buttons, so with null buttons
  // *count keeps its old value. The local stands in for a null count because the decoder is handed
  // a pointer in either case.
  if (buttons != nullptr) {
    uint8_t ignored = 0;
    *buttons = decoder->getJoystickButtons(joystick, count != nullptr ? count : &ignored);
  }
  return 0;
}

int32_t getJoystickPOVs(ProtocolDecoder* decoder, uint8_t joystick, int16_t* povs,
                        uint8_t maxCount) {
  return ReadJoystickValues(decoder, &ProtocolDecoder::getJoystickPOVs, joystick, povs, maxCount);
}

int32_t setJoystickOutputs(ProtocolDecoder* decoder, uint8_t joystick, uint32_t outputs,
                           uint16_t leftRumble, uint16_t rightRumble) {
  if (decoder == nullptr) return kNoDecoder;
  decoder->setJoystickOutputs(joystick, outputs, leftRumble, rightRumble);
  return 0;
}

int32_t getJoystickDesc(ProtocolDecoder* decoder, uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                        char* name, uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                        uint8_t* povCount) {
  if (decoder == nullptr) {
    // axisTypes stays as it is.
    for (uint8_t* p : {isXbox, type, axisCount, buttonCount, povCount}) {
      if (p != nullptr) *p = 0;
    }
    if (name != nullptr) name[0] = '\0';
    return kNoDecoder;
  }
  // The decoders' contract has *axisCount in and out; without one, no room means nothing copied.
  uint8_t noRoom = 0;
  const bool found = decoder->getJoystickDesc(joystick, isXbox, type, name,
                                              axisCount != nullptr ? axisCount : &noRoom, axisTypes,
                                              buttonCount, povCount);
  // A decoder without a descriptor gives the same status as no decoder, but the zeroing above is
  // not done on this path.
  return found ? 0 : kNoDecoder;
}

int32_t getPDPType(ProtocolDecoder* decoder, uint8_t* type) {
  if (type != nullptr) *type = decoder != nullptr ? decoder->getPDPType() : 0;
  return decoder != nullptr ? 0 : kNoDecoder;
}

int32_t getMatchInfo(ProtocolDecoder* decoder, char* eventName, int32_t* matchType,
                     uint16_t* matchNumber, uint8_t* replayNumber, std::vector<uint8_t>& gameData) {
  if (decoder == nullptr) return kNoDecoder;
  // The decoder wants all four outputs; the caller's may be null.
  std::string name;
  int32_t type = 0;
  uint16_t number = 0;
  uint8_t replay = 0;
  decoder->getMatchInfo(name, &type, &number, &replay);
  if (eventName != nullptr) {
    // The driver station sends at most 255 bytes; anything longer is cut, never overrun.
    const size_t n = std::min(name.size(), kNameCapacity - 1);
    // A name of 300 bytes gives n = 255, so the NUL lands on eventName[255], the last byte of the
    // buffer; a name of 10 bytes puts it on eventName[10].
    std::memcpy(eventName, name.data(), n);
    eventName[n] = '\0';
  }
  if (matchType != nullptr) *matchType = type;
  if (matchNumber != nullptr) *matchNumber = number;
  if (replayNumber != nullptr) *replayNumber = replay;
  // Replaces whatever the vector held, and happens even when all the pointer outputs are null.
  gameData = decoder->getGameSpecificData();
  return 0;
}

int32_t setErrorData(ProtocolDecoder* decoder, const char* data, int32_t length) {
  if (decoder == nullptr) return 1;
  return decoder->setErrorData(data, length);
}

}  // namespace nDecoderReads

// What both link objects (the daemon's and the desktop's) do for a robot program's call on the
// current decoder: the copying, the cut of names to the caller's buffer, the skipping of null
// outputs, and the answer when there is no decoder. Each link calls these with its decoder lock
// held from reading the decoder pointer until the call returns, so a lost link cannot delete the
// decoder under it; these functions take no lock of their own.
//
// decoder null means there is none: the operation answers kNoDecoder (setErrorData: 1) and writes
// the neutral outputs named below, nothing else. Outputs given as null are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "netcomm/decoders/ProtocolDecoder.h"

namespace nDecoderReads {

// Status of an operation that needs a decoder (or data it lacks) while there is none.
constexpr int32_t kNoDecoder = -44018;
// Room the name buffers of getJoystickDesc and getMatchInfo have: the longest name a driver station
// can send (255 bytes) and its NUL.
constexpr size_t kNameCapacity = 256;

// kNoDecoder also for a null station (nothing is written then).
int32_t getAllianceStation(ProtocolDecoder* decoder, int32_t* station);
// Without a decoder *seconds = -1.
int32_t getMatchTime(ProtocolDecoder* decoder, float* seconds);
// axes[0] receives the count, the values follow: room for maxCount + 1 values. Without a decoder
// axes[0] = 0.
int32_t getJoystickAxes(ProtocolDecoder* decoder, uint8_t joystick, int16_t* axes,
                        uint8_t maxCount);
// Null buttons: nothing is read or written, 0. Without a decoder *count = 0.
int32_t getJoystickButtons(ProtocolDecoder* decoder, uint8_t joystick, uint32_t* buttons,
                           uint8_t* count);
// As getJoystickAxes.
int32_t getJoystickPOVs(ProtocolDecoder* decoder, uint8_t joystick, int16_t* povs,
                        uint8_t maxCount);
int32_t setJoystickOutputs(ProtocolDecoder* decoder, uint8_t joystick, uint32_t outputs,
                           uint16_t leftRumble, uint16_t rightRumble);
// name holds kNameCapacity bytes; *axisCount is the room in axisTypes on entry and the joystick's
// axis count on return; without axisCount no axis type is written. kNoDecoder also when the decoder
// has no descriptor of that joystick. Without a decoder every output but axisTypes is zeroed (name
// to an empty string).
int32_t getJoystickDesc(ProtocolDecoder* decoder, uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                        char* name, uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                        uint8_t* povCount);
// Without a decoder *type = 0.
int32_t getPDPType(ProtocolDecoder* decoder, uint8_t* type);
// eventName holds kNameCapacity bytes and receives the name, cut to fit, with its NUL. Without a
// decoder nothing is written and gameData is left as it is.
int32_t getMatchInfo(ProtocolDecoder* decoder, char* eventName, int32_t* matchType,
                     uint16_t* matchNumber, uint8_t* replayNumber, std::vector<uint8_t>& gameData);
// The decoder's result; 1 without a decoder.
int32_t setErrorData(ProtocolDecoder* decoder, const char* data, int32_t length);

}  // namespace nDecoderReads

// What the decoder fuzz targets do alike: the queries every generation answers, each joystick read
// through every getter, and a reply built into a buffer with guard bytes behind it. Each check
// aborts, so that libFuzzer reports the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ChunkReader.h"
#include "netcomm/decoders/ProtocolDecoder.h"

namespace decoderfuzz {

inline void Check(bool ok) {
  if (!ok) abort();
}

// Hands each chunk of the input (ChunkReader.h) to take(chunk), in order.
template <class Take>
void ForEachChunk(const uint8_t* data, size_t size, size_t maxChunk, Take take) {
  ChunkReader reader(data, size, maxChunk);
  FuzzChunk chunk;
  while (reader.Next(chunk)) take(chunk);
}

// The stored packet's header as the link object asks for it after each packet, and the resync flag.
inline void QueryHeader(ProtocolDecoder& d) {
  d.isVersionRequest();
  d.isRebootRequest();
  d.isRestartCodeRequest();
  d.isFieldAttached();
  d.isEnabled();
  d.isEStopped();
  d.isAutonomous();
  d.isTest();
  d.getAllianceStation();
  d.getSequenceNumber();
  d.getRequestBit4();
  d.getMatchTime();
  d.takeResyncFlag();
}

// What the getters told of one joystick.
struct JoystickRead {
  int16_t axes;
  uint8_t buttons;
  int16_t povs;
  bool described;
};

// Reads joystick j through every getter with room for maxCount values. The counts must be given and
// stay within maxCount.
inline JoystickRead QueryJoystick(ProtocolDecoder& d, uint8_t j, uint8_t maxCount) {
  int16_t axes[256];
  int16_t povs[256];
  axes[0] = povs[0] = -1;
  uint8_t buttons = 0;
  d.getJoystickAxes(j, axes, maxCount);
  d.getJoystickButtons(j, &buttons);
  d.getJoystickPOVs(j, povs, maxCount);
  Check(axes[0] >= 0 && axes[0] <= maxCount && povs[0] >= 0 && povs[0] <= maxCount);
  uint8_t isXbox = 0, type = 0, axisCount = maxCount, axisTypes[256], buttonCount = 0, povCount = 0;
  char name[256];
  const bool described =
      d.getJoystickDesc(j, &isXbox, &type, name, &axisCount, axisTypes, &buttonCount, &povCount);
  return {axes[0], buttons, povs[0], described};
}

// The reply built into `capacity` bytes with guard bytes behind them. The decoder must not write
// past the capacity, must report a length from 0 to the capacity, and must write at least its header
// (headerSize bytes) when that fits.
inline std::vector<uint8_t> CheckedReply(ProtocolDecoder& d, int32_t capacity, int32_t headerSize) {
  constexpr size_t kGuard = 64;
  std::vector<uint8_t> reply(static_cast<size_t>(capacity) + kGuard, 0xA5);
  int32_t length = capacity;
  d.buildReply(reply.data(), &length);
  Check(length >= 0 && length <= capacity);
  Check(capacity < headerSize || length >= headerSize);
  for (size_t i = static_cast<size_t>(capacity); i < reply.size(); ++i) Check(reply[i] == 0xA5);
  reply.resize(static_cast<size_t>(length));
  return reply;
}

}  // namespace decoderfuzz

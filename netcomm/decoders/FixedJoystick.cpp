/*
 * Converts the eight raw bytes of a fixed-format joystick into axis values and a button word, and
 * fills in the constant descriptor, without keeping state or checking that all eight bytes are
 * readable.
 */
#include "netcomm/decoders/FixedJoystick.h"

#include "netcomm/decoders/ByteOrder.h"

namespace nFixedJoystick {

void ReadAxes(const uint8_t* joystick, int16_t* axes, uint8_t maxCount) {
  uint8_t count = maxCount < kAxes ? maxCount : kAxes;
  axes[0] = count;
  // The int8_t cast carries the sign: byte 0xFF becomes -1, not 255.
  for (uint8_t i = 0; i < count; ++i) axes[1 + i] = static_cast<int8_t>(joystick[i]);
}

uint32_t ReadButtons(const uint8_t* joystick, uint8_t* count) {
  if (count != nullptr) *count = kButtons;
  return nByteOrder::LoadBE16(joystick + kAxes);
}

void Describe(uint8_t* isXbox, uint8_t* type, char* name, uint8_t* axisCount, uint8_t* axisTypes,
              uint8_t* buttonCount, uint8_t* povCount) {
  if (isXbox != nullptr) *isXbox = 0;
  if (type != nullptr) *type = 0;
  if (name != nullptr) name[0] = '\0';
  if (axisCount != nullptr) {
    // The caller's capacity has to be read before *axisCount is overwritten below.
    uint8_t copied = *axisCount < kAxes ? *axisCount : kAxes;
    if (axisTypes != nullptr) {
      for (uint8_t i = 0; i < copied; ++i) axisTypes[i] = i;
    }
    *axisCount = kAxes;
  }
  if (buttonCount != nullptr) *buttonCount = kButtons;
  if (povCount != nullptr) *povCount = 0;
}

}  // namespace nFixedJoystick

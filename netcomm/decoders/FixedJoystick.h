// The fixed joystick format of the two older driver-station generations.
//
// A joystick is eight bytes: six axis values (int8 each), then the buttons as a big-endian uint16 of
// which twelve are defined. There are no POVs and no descriptor on the wire, so the descriptor is the
// same for every joystick. The previous generation carries the eight bytes in a tagged record, the
// legacy generation at fixed offsets of its record.
#pragma once

#include <cstdint>

namespace nFixedJoystick {

constexpr uint8_t kAxes = 6;
constexpr uint8_t kButtons = 12;
constexpr uint32_t kSize = 8;

// axes[0] = min(maxCount, 6), axes[1 ..] the first that many axis values, sign-extended. axes must
// not be null.
void ReadAxes(const uint8_t* joystick, int16_t* axes, uint8_t maxCount);

// The button word; *count (when given) = 12.
uint32_t ReadButtons(const uint8_t* joystick, uint8_t* count);

// The descriptor of a fixed joystick: not an Xbox controller, type 0, empty name, axis types 0, 1,
// 2, ... for the first min(*axisCount, 6) axes (the capacity of axisTypes on entry), then 6 axes, 12
// buttons and 0 POVs. Null outputs are skipped; without axisCount no axis type is written.
void Describe(uint8_t* isXbox, uint8_t* type, char* name, uint8_t* axisCount, uint8_t* axisTypes,
              uint8_t* buttonCount, uint8_t* povCount);

}  // namespace nFixedJoystick

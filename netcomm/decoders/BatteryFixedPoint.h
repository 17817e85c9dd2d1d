// The battery voltage as the newer generations' status replies carry it: unsigned 8.8 fixed point.
#pragma once

#include <cstdint>

// Volts rounded to the nearest 1/200 V and truncated to 8.8 fixed point, computed in single
// precision as the driver station expects (37.37 V gives 0x2560, 12.5 V 0x0C81). Negative and NaN
// values give 0; values beyond the field's range give 0xFFFF.
inline uint16_t BatteryFixedPoint(float volts) {
  float v = volts + 0.005f;
  if (!(v >= 0.0f)) return 0;
  float scaled = v * 256.0f;
  if (scaled >= 65535.0f) return 0xFFFF;
  return static_cast<uint16_t>(scaled);
}

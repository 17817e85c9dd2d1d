/*
 * Converts a body snapshot to geographic readings, using the same metres per degree for both axes.
 */
#include "physics/sensors/GPS.h"

#include <cmath>

namespace fbode {

namespace {

constexpr double kHalfMeridian = 20015099.362391185;  // metres from pole to pole
constexpr double kKnotsPerMetrePerSecond = 1.943844;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

void GPS::Sample() {
  BodyState s;
  if (!watch_.Read(&s)) return;
  const dReal* p = s.position;
  const dReal* v = s.linearVel;
  // One degree is 20015099.36 / 180, about 111195 metres, so x = 111195 adds 1 to the origin's
  // longitude.
  longitude_ = s.longitude + p[0] * 180.0 / kHalfMeridian;
  latitude_ = s.latitude + p[1] * 180.0 / kHalfMeridian;
  altitude_ = s.altitude + p[2];
  groundSpeed_ = std::sqrt(v[0] * v[0] + v[1] * v[1]) * kKnotsPerMetrePerSecond;
  trackAngle_ = std::atan2(v[0], v[1]) * 180.0 / kPi;
}

void GPS::PostProcess() {
  if (!(Resolution() > 0)) return;
  Quantise(&altitude_, 1);
  // Must precede the track angle, because the quantised speed decides whether the angle is kept.
  Quantise(&groundSpeed_, 1);
  // A speed that reads 0 has no direction.
  if (groundSpeed_ != 0) {
    Quantise(&trackAngle_, 1);
  } else {
    trackAngle_ = 0;
  }
}

}  // namespace fbode

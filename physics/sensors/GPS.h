// GPS: the body's position as latitude, longitude and altitude about the world's geographic origin,
// and its horizontal speed in knots with its track angle in degrees (0 along +y, 90 along +x).
// Noise has no effect on it; the resolution applies to the altitude, the speed and the track angle.
#pragma once

#include "physics/BodySnapshots.h"
#include "physics/Sensor.h"

namespace fbode {

class GPS final : public StepSensorBase {
 public:
  GPS(int32_t rate, double resolution, uint32_t world, uint32_t body)
      : StepSensorBase(rate, resolution, world), watch_(body, world) {}

  void OnWorldStep(double) override {}
  void Sample() override;
  void PostProcess() override;

  double Latitude() const { return latitude_; }
  double Longitude() const { return longitude_; }
  double Altitude() const { return altitude_; }
  double GroundSpeed() const { return groundSpeed_; }
  double TrackAngle() const { return trackAngle_; }

 private:
  BodyWatch watch_;
  double latitude_ = 0, longitude_ = 0, altitude_ = 0, groundSpeed_ = 0, trackAngle_ = 0;
};

}  // namespace fbode

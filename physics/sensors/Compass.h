// Compass: the body's orientation quaternion (w, x, y, z). One noise draw is added to all four
// components.
#pragma once

#include "physics/BodySnapshots.h"
#include "physics/Sensor.h"

namespace fbode {

class Compass final : public Sensor {
 public:
  Compass(int32_t rate, double resolution, uint32_t body) : Sensor(rate, resolution), watch_(body, 0) {}

  void Sample() override;

  Readings Orientation() const { return {quaternion_, quaternion_ + 4}; }

 protected:
  Values Published() override { return {quaternion_, 4}; }

 private:
  BodyWatch watch_;
  double quaternion_[4] = {1, 0, 0, 0};
};

}  // namespace fbode

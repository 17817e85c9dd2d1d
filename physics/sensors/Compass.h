// Compass: the body's orientation quaternion (w, x, y, z). One noise draw is added to all four
// components.
#pragma once

#include "physics/Sensor.h"

namespace fbode {

class Compass final : public Sensor {
 public:
  Compass(int32_t rate, double resolution, uint32_t body) : Sensor(rate, resolution), body_(body) {}

  void Sample() override;

  Readings Orientation() const { return {quaternion_, quaternion_ + 4}; }

 protected:
  Values Published() override { return {quaternion_, 4}; }

 private:
  const uint32_t body_;
  double quaternion_[4] = {1, 0, 0, 0};
};

}  // namespace fbode

// Gyroscope: the body's angular velocity about its own axes.
#pragma once

#include "physics/BodySnapshots.h"
#include "physics/Sensor.h"

namespace fbode {

class Gyroscope final : public Sensor {
 public:
  Gyroscope(int32_t rate, double resolution, uint32_t body) : Sensor(rate, resolution), watch_(body, 0) {}

  void Sample() override;

  Readings AngleRates() const { return {rates_, rates_ + 3}; }

 protected:
  Values Published() override { return {rates_, 3}; }

 private:
  BodyWatch watch_;
  double rates_[3] = {0, 0, 0};
};

}  // namespace fbode

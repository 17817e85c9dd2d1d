// Gyroscope: the body's angular velocity about its own axes.
#pragma once

#include "physics/Sensor.h"

namespace fbode {

class Gyroscope final : public Sensor {
 public:
  Gyroscope(int32_t rate, double resolution, uint32_t body) : Sensor(rate, resolution), body_(body) {}

  void Sample() override;

  Readings AngleRates() const { return {rates_, rates_ + 3}; }

 protected:
  Values Published() override { return {rates_, 3}; }

 private:
  const uint32_t body_;
  double rates_[3] = {0, 0, 0};
};

}  // namespace fbode

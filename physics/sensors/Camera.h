// Camera: where a body is and where it looks, computed at each call: its position, the point one
// unit ahead along its +y axis, and its +z axis as the up direction. It never samples; its rate and
// resolution are kept and not used.
#pragma once

#include "physics/Sensor.h"

namespace fbode {

class Camera final : public Sensor {
 public:
  Camera(int32_t rate, double resolution, uint32_t body) : Sensor(rate, resolution), body_(body) {}

  void Sample() override {}
  void PostProcess() override {}
  bool Threaded() const override { return false; }

  // Under the ODE lock; zeros when the body is gone.
  Readings Position() const;
  Readings Target() const;
  Readings UpDirection() const;

 private:
  const uint32_t body_;
};

}  // namespace fbode

// Encoder: a joint's position on one axis, unwound over whole turns, times a scale. Each step of its
// world counts a turn when a hinge's angle wraps past +pi or -pi; a sample publishes
// (turns * 2 pi + position) * scale.
#pragma once

#include "physics/Sensor.h"

namespace fbode {

class Encoder final : public StepSensorBase {
 public:
  // start: the joint's position on the axis at creation.
  Encoder(int32_t rate, double resolution, uint32_t world, uint32_t joint, int32_t axis, double scale, double start)
      : StepSensorBase(rate, resolution, world), joint_(joint), axis_(axis), scale_(scale), position_(start),
        previous_(start) {}

  void ReadStep(double step) override;
  void OnWorldStep(double step) override;
  void Sample() override;

  double Position() const { return position_; }

 protected:
  Values Published() override { return {&position_, 1}; }

 private:
  const uint32_t joint_;
  const int32_t axis_;
  const double scale_;
  double position_;
  // The stepping thread's own: the joint's position and rate after this step, if it still exists.
  dReal stepPosition_ = 0, stepRate_ = 0;
  bool haveStep_ = false;
  double previous_;          // data lock
  int32_t revolutions_ = 0;  // data lock
};

}  // namespace fbode

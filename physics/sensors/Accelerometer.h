// Accelerometer: the body's proper acceleration in its own frame, (dv / dt) - gravity, so a body at
// rest reads the gravity's magnitude pointing up. Each step of its world stores the raw value under
// the data lock; a sample publishes it.
#pragma once

#include "physics/Sensor.h"

namespace fbode {

class Accelerometer final : public StepSensorBase {
 public:
  Accelerometer(int32_t rate, double resolution, uint32_t world, uint32_t body)
      : StepSensorBase(rate, resolution, world), body_(body) {}

  // Compares the velocity after the step with the one after the previous step (zero at first).
  void ReadStep(double step) override;
  void OnWorldStep(double step) override;
  void Sample() override;

  Readings Acceleration() const { return {acceleration_, acceleration_ + 3}; }

 protected:
  Values Published() override { return {acceleration_, 3}; }

 private:
  const uint32_t body_;
  double acceleration_[3] = {0, 0, 0};
  // The stepping thread's own: the velocity after the last step, and the reading of this step.
  double previousVelocity_[3] = {0, 0, 0};
  double reading_[3] = {0, 0, 0};
  bool haveReading_ = false;
  double raw_[3] = {0, 0, 0};  // data lock
};

}  // namespace fbode

// IMU: an accelerometer, a gyroscope and a compass on one body, sampled together by the IMU's own
// thread, plus the body's linear velocity in its own frame. The parts have no thread, no list entry
// and no id; their readings are read under the IMU's sample lock. The IMU's noise applies to its
// velocity only (the parts keep noise 0); its rate and resolution are the parts' too.
#pragma once

#include "physics/BodySnapshots.h"
#include "physics/Sensor.h"
#include "physics/sensors/Accelerometer.h"
#include "physics/sensors/Compass.h"
#include "physics/sensors/Gyroscope.h"

namespace fbode {

class IMU final : public StepSensorBase {
 public:
  IMU(int32_t rate, double resolution, uint32_t world, uint32_t body)
      : StepSensorBase(rate, resolution, world),
        watch_(body, 0),
        accelerometer_(rate, resolution, world, body),
        gyroscope_(rate, resolution, body),
        compass_(rate, resolution, body) {}

  void ReadStep(double step) override { accelerometer_.ReadStep(step); }
  void OnWorldStep(double step) override { accelerometer_.OnWorldStep(step); }
  // Samples the accelerometer (under its data lock, which its step writes under), the gyroscope and
  // the compass, then the velocity.
  void Sample() override;

  Readings Velocity() const { return {velocity_, velocity_ + 3}; }
  Readings Acceleration() const { return accelerometer_.Acceleration(); }
  Readings AngleRates() const { return gyroscope_.AngleRates(); }
  Readings Orientation() const { return compass_.Orientation(); }

 protected:
  Values Published() override { return {velocity_, 3}; }

 private:
  BodyWatch watch_;
  double velocity_[3] = {0, 0, 0};
  Accelerometer accelerometer_;
  Gyroscope gyroscope_;
  Compass compass_;
};

}  // namespace fbode

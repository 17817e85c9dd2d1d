// Force sensor: the force a joint applies to the sensor's body, in the body's frame, and the joint's
// four feedback vectors (force and torque on its first and on its second body, world frame).
//
// At its first step the sensor attaches a feedback record of its own to the joint given with
// SetAttachedJoint, or else to the body's first joint; ODE fills the record in every later step, and
// the sensor keeps it with that joint until the sensor is destroyed, when it detaches it from the
// joint if the joint still has it. A body without joints never gets a record and reads zeros.
#pragma once

#include <atomic>
#include <memory>

#include "physics/Sensor.h"

namespace fbode {

class ForceSensor final : public StepSensorBase {
 public:
  ForceSensor(int32_t rate, double resolution, uint32_t world, uint32_t body)
      : StepSensorBase(rate, resolution, world), body_(body) {}

  void ReadStep(double step) override;
  void OnWorldStep(double step) override;
  void Sample() override;
  // Noise: one draw for the force's three components, then, once a record is attached, a fresh draw
  // for each feedback value; resolution on all of them.
  void PostProcess() override;
  void DetachOde() override;

  // The joint to attach the record to; counts only until a record is attached. 0: the body's first.
  void SetAttachedJoint(uint32_t joint) { joint_.store(joint); }

  Readings Force() const { return {force_, force_ + 3}; }
  // Feedback vector k (F1, T1, F2, T2), its first three components.
  Readings Feedback(int k) const { return {feedback_[k], feedback_[k] + 3}; }

 private:
  const uint32_t body_;
  std::atomic<uint32_t> joint_{0};
  double force_[3] = {0, 0, 0};
  double feedback_[4][4] = {};  // F1, T1, F2, T2
  // The stepping thread's own: a record attached in this step, the joint it went to, and the
  // readings of this step.
  std::unique_ptr<dJointFeedback> attaching_;
  uint32_t recordJoint_ = 0;
  double forceReading_[3] = {0, 0, 0};
  bool haveForce_ = false;
  double feedbackReading_[4][4] = {};
  // Data lock: the raw readings, and the record once OnWorldStep has published it.
  double rawForce_[3] = {0, 0, 0};
  double rawFeedback_[4][4] = {};
  std::unique_ptr<dJointFeedback> record_;
};

}  // namespace fbode

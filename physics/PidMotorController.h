// The motor controller: drives one or more joints as a geared motor would, in one of three modes.
// - velocity: sets each joint's motor velocity once, at the call (velocity / gear ratio);
// - position: after the steps of its world, at its own loop rate, a PID loop on the error between
//   the setpoint and each joint's position sets the joint's motor velocity;
// - force: after every step of its world, adds gear ratio x force to each hinge, slider or piston.
// The joints' other motor parameters (above all the maximum motor force) stay the caller's.
//
// One setpoint, integral and previous error serve all joints. Joints with a gear ratio of 0 are
// passed over by the velocity and position commands; joints that are gone, or give no position on
// their axis, are skipped at each step.
//
// The controller runs on the environment's thread, always under the ODE lock: its commands and
// getters in the exports, its steps in the world step.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/ObjectLists.h"
#include "physics/OdeSide.h"

namespace fbode {

class PidMotorController final : public MotorController {
 public:
  enum class Mode : int32_t { Velocity = 0, Position = 1, Force = 2 };

  explicit PidMotorController(uint32_t world) : world_(world) {}

  uint32_t World() const override { return world_; }
  // After a step of the world: in position mode, adds the step to the elapsed time and, once it
  // reaches the period, runs the position step once and keeps the remainder (fmod); in force mode,
  // runs the force step.
  void AfterStep(float step) override;

  // type: the joint's ODE type (it never changes).
  void AddJoint(uint32_t joint, int type, int32_t axis, double ratio) {
    drives_.push_back({joint, type, side::JointOpsOf(type), axis, ratio});
  }
  // Setpoint = position / ratio of the last joint with a ratio; position mode. The elapsed time,
  // the integral and the previous error go on.
  void PositionControl(double position);
  // Velocity mode, and each joint's motor velocity to velocity / ratio now. Call under the ODE lock.
  void VelocityControl(double velocity);
  void ForceControl(double force) {
    mode_ = Mode::Force;
    force_ = force;
  }

  double Kp() const { return kp_; }
  double Ki() const { return ki_; }
  double Kd() const { return kd_; }
  void SetKp(double gain) { kp_ = gain; }
  void SetKi(double gain) { ki_ = gain; }
  void SetKd(double gain) { kd_ = gain; }
  // The loop rate is 1 / period, truncated; rate must be above 0.
  int32_t LoopRate() const { return static_cast<int32_t>(1.0 / period_); }
  void SetLoopRate(int32_t rate) { period_ = 1.0 / rate; }

  // One run of the PID loop over the joints. The caller holds the ODE lock.
  void StepPosition();
  // Gear ratio x force to each hinge, slider or piston. The caller holds the ODE lock.
  void ApplyForce();

 private:
  struct Drive {
    uint32_t joint;
    int type;
    const side::JointOps* ops;  // null for a type without parameters
    int32_t axis;
    double ratio;
  };

  const uint32_t world_;
  std::vector<Drive> drives_;
  double kp_ = 10.0, ki_ = 0, kd_ = 0;
  double setpoint_ = 0;
  double previousError_ = 0;
  double integral_ = 0;
  double integralLimit_ = 10.0;
  double elapsed_ = 0;
  Mode mode_ = Mode::Velocity;
  double force_ = 0;
  double period_ = 0.01;
};

// The position error e between two angles, wrapped into [-pi, pi] the short way: (-pi, pi] for
// e > pi, [-pi, pi) for e < -pi, unchanged in between. Finite e only.
double WrapAngleError(double e);

}  // namespace fbode

#include "physics/PidMotorController.h"

#include <algorithm>
#include <cmath>

#include "physics/OdeLookup.h"

namespace fbode {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// ODE's parameter codes within an axis's group of 256.
constexpr int kLowStop = 0;
constexpr int kHighStop = 1;
constexpr int kMotorVelocity = 2;

int Parameter(int32_t axis, int code) { return axis * 256 + code; }

}  // namespace

// One remainder instead of subtracting 2 pi until the error is in range: the loop never ends for
// an error so large that subtracting 2 pi changes nothing. fmod is exact; the result is the loop's.
double WrapAngleError(double e) {
  if (e >= -kPi && e <= kPi) return e;
  double r = std::fmod(e, kTwoPi);
  if (r > kPi) {
    r -= kTwoPi;
  } else if (r < -kPi) {
    r += kTwoPi;
  }
  return r;
}

void PidMotorController::AfterStep(float step) {
  if (mode_ == Mode::Position) {
    elapsed_ += step;
    if (elapsed_ >= period_) {
      StepPosition();
      elapsed_ = std::fmod(elapsed_, period_);
    }
  } else if (mode_ == Mode::Force) {
    ApplyForce();
  }
}

void PidMotorController::PositionControl(double position) {
  for (const Drive& drive : drives_) {
    if (drive.ratio != 0) setpoint_ = position / drive.ratio;
  }
  mode_ = Mode::Position;
}

void PidMotorController::VelocityControl(double velocity) {
  mode_ = Mode::Velocity;
  for (const Drive& drive : drives_) {
    if (drive.ratio == 0) continue;
    dJointID j = JointOf(drive.joint);
    const int parameter = Parameter(drive.axis, kMotorVelocity);
    if (j != nullptr && drive.ops != nullptr && drive.ops->Accepts(parameter)) {
      drive.ops->setParam(j, parameter, velocity / drive.ratio);
    }
  }
}

void PidMotorController::StepPosition() {
  for (const Drive& drive : drives_) {
    dJointID j = JointOf(drive.joint);
    dReal p;
    if (j == nullptr || drive.ops == nullptr || !drive.ops->position(j, drive.axis, &p)) continue;
    double e = setpoint_ - p;
    // An error that is not finite (an infinite setpoint) leaves the joint's motor as it is.
    if (!std::isfinite(e)) continue;
    // A joint that gives a position has parameters on that axis: its stops and its motor.
    if (drive.type != dJointTypeSlider) {
      e = WrapAngleError(e);
      // The short way, unless it crosses a stop: then the long way.
      const dReal low = drive.ops->getParam(j, Parameter(drive.axis, kLowStop));
      const dReal high = drive.ops->getParam(j, Parameter(drive.axis, kHighStop));
      if (p + e > high) {
        e -= kTwoPi;
      } else if (p + e < low) {
        e += kTwoPi;
      }
    }
    integral_ = std::clamp(integral_ + e, -integralLimit_, integralLimit_);
    const double out = kp_ * e + ki_ * integral_ * period_ + kd_ * (e - previousError_) / period_;
    previousError_ = e;
    drive.ops->setParam(j, Parameter(drive.axis, kMotorVelocity), out);
  }
}

void PidMotorController::ApplyForce() {
  for (const Drive& drive : drives_) {
    dJointID j = JointOf(drive.joint);
    if (j == nullptr) continue;
    const double t = drive.ratio * force_;
    switch (drive.type) {
      case dJointTypeHinge:
        dJointAddHingeTorque(j, t);
        break;
      case dJointTypeSlider:
        dJointAddSliderForce(j, t);
        break;
      case dJointTypePiston:
        dJointAddPistonForce(j, t);
        break;
      default:
        break;
    }
  }
}

}  // namespace fbode

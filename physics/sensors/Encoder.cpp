#include "physics/sensors/Encoder.h"

#include "physics/OdeLookup.h"
#include "physics/OdeSide.h"

namespace fbode {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void Encoder::ReadStep(double) {
  dJointID j = JointOf(joint_);
  haveStep_ = j != nullptr;  // a joint that is gone keeps the last reading
  if (j == nullptr) return;
  if (!side::JointGetPosition(j, axis_, &stepPosition_)) stepPosition_ = 0;
  stepRate_ = dJointGetType(j) == dJointTypeHinge ? dJointGetHingeAngleRate(j) : 0;
}

void Encoder::OnWorldStep(double step) {
  if (!haveStep_) return;
  std::lock_guard<std::mutex> data(DataLock());
  // Where the rate says the joint should be against where it is: a jump of more than half a turn
  // is a wrap of the angle.
  const double x = stepRate_ * step + previous_ - stepPosition_;
  if (x > kPi) {
    ++revolutions_;
  } else if (x < -kPi) {
    --revolutions_;
  }
  previous_ = stepPosition_;
}

void Encoder::Sample() { position_ = (revolutions_ * 2 * kPi + previous_) * scale_; }

}  // namespace fbode

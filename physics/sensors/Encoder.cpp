#include "physics/sensors/Encoder.h"

#include "physics/OdeLock.h"
#include "physics/OdeLookup.h"
#include "physics/OdeSide.h"

namespace fbode {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void Encoder::OnWorldStep(double step) {
  dReal p = 0, rate = 0;
  {
    OdeLock lock;
    dJointID j = JointOf(joint_);
    if (j == nullptr) return;  // the joint is gone: keep the last reading
    if (!side::JointGetPosition(j, axis_, &p)) p = 0;
    if (dJointGetType(j) == dJointTypeHinge) rate = dJointGetHingeAngleRate(j);
  }
  std::lock_guard<std::mutex> data(DataLock());
  // Where the rate says the joint should be against where it is: a jump of more than half a turn
  // is a wrap of the angle.
  const double x = rate * step + previous_ - p;
  if (x > kPi) {
    ++revolutions_;
  } else if (x < -kPi) {
    --revolutions_;
  }
  previous_ = p;
}

void Encoder::Sample() { position_ = (revolutions_ * 2 * kPi + previous_) * scale_; }

}  // namespace fbode

/*
 * Turns a joint's position and rate into a force or torque; the joint is looked up by id under the
 * lock, so a destroyed one is skipped.
 */
#include "physics/JointSprings.h"

#include "physics/OdeLock.h"
#include "physics/OdeLookup.h"

namespace fbode {

namespace {

constexpr double kTwoPi = 2 * 3.14159265358979323846;

}  // namespace

void PistonSpring::PreStep(double) {
  OdeLock lock;
  dJointID j = JointOf(joint_);
  if (j == nullptr || dJointGetType(j) != dJointTypePiston) return;
  dJointAddPistonForce(j, Push(dJointGetPistonPosition(j), dJointGetPistonPositionRate(j)));
}

void HingeSpring::PreStep(double) {
  OdeLock lock;
  dJointID j = JointOf(joint_);
  if (j == nullptr || dJointGetType(j) != dJointTypeHinge) return;
  const double angle = dJointGetHingeAngle(j);
  const double rate = dJointGetHingeAngleRate(j);
  // Going from 3.1 to -3.1 at a positive rate raises the count from 0 to 1, giving 6.283 - 3.1 =
  // 3.183.
  if (rate > 0 && angle < previous_) {
    ++revolutions_;  // wrapped past +pi going forward
  } else if (rate <= 0 && angle > previous_) {
    --revolutions_;  // wrapped past -pi going back
  }
  previous_ = angle;
  dJointAddHingeTorque(j, Push(revolutions_ * kTwoPi + angle, rate));
}

}  // namespace fbode

// Springs: a piston or hinge joint made a damped spring. Before every step of every world (whatever
// world the joint is in) a spring reads its joint's position and rate and pushes the joint toward
// the rest position: force (or torque) = (rest - position) x stiffness - damping x rate.
//
// A hinge spring counts the hinge's whole turns (a forward wrap past +pi adds one, a backward one
// past -pi takes one), so its position is the unwound angle, turns x 2 pi + angle. A spring whose
// joint is of the other type, or gone, does nothing. Springs run on the environment's thread and
// take the ODE lock themselves.
#pragma once

#include <cstdint>

#include "physics/ObjectLists.h"

namespace fbode {

class JointSpring : public Spring {
 public:
  JointSpring(uint32_t joint, double rest, double stiffness, double damping)
      : joint_(joint), rest_(rest), stiffness_(stiffness), damping_(damping) {}

 protected:
  double Push(double position, double rate) const { return (rest_ - position) * stiffness_ - damping_ * rate; }

  const uint32_t joint_;
  const double rest_, stiffness_, damping_;
};

class PistonSpring final : public JointSpring {
 public:
  using JointSpring::JointSpring;
  void PreStep(double step) override;
};

class HingeSpring final : public JointSpring {
 public:
  // start: the hinge's angle at creation (0 for a joint of another type).
  HingeSpring(uint32_t joint, double rest, double stiffness, double damping, double start)
      : JointSpring(joint, rest, stiffness, damping), previous_(start) {}
  void PreStep(double step) override;

 private:
  double previous_;
  int32_t revolutions_ = 0;
};

}  // namespace fbode

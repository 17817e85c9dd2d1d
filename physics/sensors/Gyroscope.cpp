/*
 * Turns the snapshot's angular velocity into body axes; a failed read keeps the old rates.
 */
#include "physics/sensors/Gyroscope.h"

namespace fbode {

void Gyroscope::Sample() {
  BodyState s;
  if (watch_.Read(&s)) ToBodyFrame(s.rotation, s.angularVel, rates_);
}

}  // namespace fbode

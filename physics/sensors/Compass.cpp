/*
 * Copies the snapshot's quaternion; a failed read keeps the last one.
 */
#include "physics/sensors/Compass.h"

namespace fbode {

void Compass::Sample() {
  BodyState s;
  if (!watch_.Read(&s)) return;
  for (int k = 0; k < 4; ++k) quaternion_[k] = s.quaternion[k];
}

}  // namespace fbode

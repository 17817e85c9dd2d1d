#include "physics/sensors/Compass.h"

#include "physics/OdeLock.h"
#include "physics/OdeLookup.h"

namespace fbode {

void Compass::Sample() {
  SamplingOdeLock lock;
  dBodyID b = BodyOf(body_);
  if (b == nullptr) return;
  const dReal* q = dBodyGetQuaternion(b);
  for (int k = 0; k < 4; ++k) quaternion_[k] = q[k];
}

}  // namespace fbode

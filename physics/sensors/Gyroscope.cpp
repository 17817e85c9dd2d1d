#include "physics/sensors/Gyroscope.h"

#include "physics/OdeLock.h"
#include "physics/OdeLookup.h"

namespace fbode {

void Gyroscope::Sample() {
  SamplingOdeLock lock;
  if (dBodyID b = BodyOf(body_)) ToBodyFrame(b, dBodyGetAngularVel(b), rates_);
}

}  // namespace fbode

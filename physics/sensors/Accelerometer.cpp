#include "physics/sensors/Accelerometer.h"

#include "physics/OdeLock.h"
#include "physics/OdeLookup.h"

namespace fbode {

void Accelerometer::OnWorldStep(double step) {
  double velocity[3], local[3];
  {
    OdeLock lock;
    dWorldID w = WorldOf(world_);
    dBodyID b = BodyOf(body_);
    if (w == nullptr || b == nullptr) return;
    const dReal* v = dBodyGetLinearVel(b);
    dVector3 gravity;
    dWorldGetGravity(w, gravity);
    dVector3 a = {0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      velocity[k] = v[k];
      if (step > 0) a[k] = (v[k] - previousVelocity_[k]) / step - gravity[k];
    }
    ToBodyFrame(b, a, local);
  }
  if (step > 0) {
    std::lock_guard<std::mutex> data(DataLock());
    for (int k = 0; k < 3; ++k) raw_[k] = local[k];
  }
  for (int k = 0; k < 3; ++k) previousVelocity_[k] = velocity[k];
}

void Accelerometer::Sample() {
  for (int k = 0; k < 3; ++k) acceleration_[k] = raw_[k];
}

}  // namespace fbode

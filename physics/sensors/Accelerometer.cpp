/*
 * Derives acceleration from the velocity change over a step: ReadStep computes it, OnWorldStep
 * hands it over under the data lock, and Sample publishes it.
 */
#include "physics/sensors/Accelerometer.h"

#include "physics/OdeLookup.h"

namespace fbode {

void Accelerometer::ReadStep(double step) {
  haveReading_ = false;
  dWorldID w = WorldOf(world_);
  dBodyID b = BodyOf(body_);
  if (w == nullptr || b == nullptr) return;
  const dReal* v = dBodyGetLinearVel(b);
  if (step > 0) {
    dVector3 gravity;
    dWorldGetGravity(w, gravity);
    dVector3 a = {0, 0, 0, 0};
    // In free fall with gravity z -10, a step of 0.1 changes v by -1: -1 / 0.1 + 10 = 0.
    for (int k = 0; k < 3; ++k) a[k] = (v[k] - previousVelocity_[k]) / step - gravity[k];
    ToBodyFrame(b, a, reading_);
    haveReading_ = true;
  }
  for (int k = 0; k < 3; ++k) previousVelocity_[k] = v[k];
}

void Accelerometer::OnWorldStep(double) {
  if (!haveReading_) return;
  std::lock_guard<std::mutex> data(DataLock());
  for (int k = 0; k < 3; ++k) raw_[k] = reading_[k];
}

void Accelerometer::Sample() {
  for (int k = 0; k < 3; ++k) acceleration_[k] = raw_[k];
}

}  // namespace fbode

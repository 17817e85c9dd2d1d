/*
 * Computes the camera's vectors from the body's current pose, turning a body-frame offset into the
 * world frame.
 */
#include "physics/sensors/Camera.h"

#include "physics/OdeLookup.h"

namespace fbode {

namespace {

// p + R a, or R a alone.
Readings Along(uint32_t body, double ax, double ay, double az, bool fromPosition) {
  dBodyID b = BodyOf(body);
  if (b == nullptr) return {0, 0, 0};
  dVector3 world;
  dBodyVectorToWorld(b, ax, ay, az, world);
  Readings r(world, world + 3);
  if (fromPosition) {
    const dReal* p = dBodyGetPosition(b);
    for (int k = 0; k < 3; ++k) r[k] += p[k];
  }
  return r;
}

}  // namespace

Readings Camera::Position() const { return Along(body_, 0, 0, 0, true); }
// For an unturned body at (1, 2, 3) this gives (1, 3, 3), while UpDirection, which adds no
// position, gives (0, 0, 1).
Readings Camera::Target() const { return Along(body_, 0, 1, 0, true); }
Readings Camera::UpDirection() const { return Along(body_, 0, 0, 1, false); }

}  // namespace fbode

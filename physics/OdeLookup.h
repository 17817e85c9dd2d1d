// The ODE objects that the library's own objects refer to by id. An id that no longer names an
// object of that kind (the environment destroyed it) gives null, which every caller treats as
// "nothing to do". Callers hold the ODE lock.
#pragma once

#include <ode/ode.h>

#include <cstdint>

#include "physics/HandleRegistry.h"

namespace fbode {

inline dWorldID WorldOf(uint32_t id) { return static_cast<dWorldID>(Registry().Find(id, Kind::World)); }
inline dBodyID BodyOf(uint32_t id) { return static_cast<dBodyID>(Registry().Find(id, Kind::Body)); }
inline dJointID JointOf(uint32_t id) { return static_cast<dJointID>(Registry().Find(id, Kind::Joint)); }
inline dGeomID GeomOf(uint32_t id) { return static_cast<dGeomID>(Registry().Find(id, Kind::Geom)); }
inline dSpaceID SpaceOf(uint32_t id) { return static_cast<dSpaceID>(Registry().Find(id, Kind::Space)); }

// A world vector v in the body's frame: R^T v.
inline void ToBodyFrame(dBodyID b, const dReal* v, double out[3]) {
  dVector3 local;
  dMultiply1_331(local, dBodyGetRotation(b), v);
  for (int k = 0; k < 3; ++k) out[k] = local[k];
}

}  // namespace fbode

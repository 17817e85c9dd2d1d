// Spaces.
#include "physics/CollisionPass.h"
#include "physics/Lifecycle.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/Space.def"
#include "physics/exports/UndefShapes.h"

namespace {

using SpaceGeomFn = void (*)(dSpaceID, dGeomID);

// Shared path of SPAdd and SPRemove. Both handles are resolved and used under one hold of the ODE
// lock, and a handle that finds nothing of its kind gives kNullArgument before fn can run.
int32_t SpaceAndGeom(FbHandle space, FbHandle geom, SpaceGeomFn fn) {
  return Guarded([&] {
    OdeLock lock;
    dSpaceID s = AsSpace(Registry().Find(space, Kind::Space));
    dGeomID g = AsGeom(Registry().Find(geom, Kind::Geom));
    if (s == nullptr || g == nullptr) return kNullArgument;
    fn(s, g);
    return OdeStatus();
  });
}

}  // namespace

FBODE_EXPORT int32_t SSPCreate(FbHandle parent, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dSpaceID p = AsSpace(Registry().Find(parent, Kind::Space));
    // Parent 0 asks for a space at top level, so only a nonzero parent that finds no space is
    // refused. The test comes before dSimpleSpaceCreate, so a refused call leaves no space behind.
    if (out == nullptr || (parent != 0 && p == nullptr)) return kNullArgument;
    *out = static_cast<int32_t>(RegisterNew(dSimpleSpaceCreate(p)));
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t SPAdd(FbHandle space, FbHandle geom) {
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // SpaceGeomFn.
  return SpaceAndGeom(space, geom, [](dSpaceID s, dGeomID g) { dSpaceAdd(s, g); });
}

FBODE_EXPORT int32_t SPRemove(FbHandle space, FbHandle geom) {
  return SpaceAndGeom(space, geom, [](dSpaceID s, dGeomID g) { dSpaceRemove(s, g); });
}

FBODE_EXPORT int32_t SPQuery(FbHandle space, FbHandle geom, uint8_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dSpaceID s = AsSpace(Registry().Find(space, Kind::Space));
    dGeomID g = AsGeom(Registry().Find(geom, Kind::Geom));
    // out is checked together with the handles, so on kNullArgument nothing has been written.
    if (s == nullptr || g == nullptr || out == nullptr) return kNullArgument;
    *out = dSpaceQuery(s, g) > 0 ? 1 : 0;
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t SPCollide(FbHandle space, FbHandle world, FbHandle group) {
  return CollideSpace(space, world, group);
}

// Geometries (spaces included), with their material and contact-surface record.
#include "physics/CollisionPass.h"
#include "physics/Lifecycle.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/Geom.def"
#include "physics/exports/UndefShapes.h"

FBODE_EXPORT int32_t GMSetBody(FbHandle geom, int32_t, const int32_t* body) {
  return Guarded([&] {
    OdeLock lock;
    dGeomID g = AsGeom(Registry().Find(geom, Kind::Geom));
    if (g == nullptr || body == nullptr) return kNullArgument;
    // The body id arrives through a pointer, so body null is refused above while an id of 0 is a
    // valid value.
    dBodyID b = AsBody(Registry().Find(static_cast<uint32_t>(*body), Kind::Body));
    // An id of 0 leaves b null, and ODE then detaches the geometry from its body. A non-zero id
    // that finds nothing is refused, so a stale id can't detach it by accident.
    if (*body != 0 && b == nullptr) return kNullArgument;
    dGeomSetBody(g, b);
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t GMCollide(FbHandle geom1, FbHandle world, FbHandle group, FbHandle geom2) {
  return CollideGeoms(geom1, world, group, geom2);
}

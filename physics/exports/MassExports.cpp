// Mass records. The library allocates them; a body keeps its own copy.
#include <cstring>
#include <memory>

#include "physics/EnvArrays.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/Mass.def"
#include "physics/exports/UndefShapes.h"

namespace {

// Shared by the two trimesh exports. The flag decides how value is read: as the total mass when
// true, as a density otherwise.
int32_t SetTrimesh(FbHandle mass, double value, FbHandle geom, bool total) {
  return Guarded([&] {
    OdeLock lock;
    dMass* m = AsMass(Registry().Find(mass, Kind::Mass));
    dGeomID g = AsGeom(Registry().Find(geom, Kind::Geom));
    if (m == nullptr || g == nullptr) return kNullArgument;
    if (total) {
      dMassSetTrimeshTotal(m, value, g);
    } else {
      dMassSetTrimesh(m, value, g);
    }
    return OdeStatus();
  });
}

}  // namespace

FBODE_EXPORT int32_t MassCreate(int32_t* out) {
  return Guarded([&] {
    if (out == nullptr) return kNullArgument;
    OdeLock lock;
    // Owned here until the registry has accepted it, so a throw from Add frees the record instead
    // of leaking it.
    auto m = std::make_unique<dMass>();
    dMassSetZero(m.get());
    *out = static_cast<int32_t>(Registry().Add(m.get(), Kind::Mass));
    // From here on the registered id is the way to reach the record, and the local owner must let
    // go of it.
    m.release();
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t MassSetParameters(FbHandle mass, float total, const FbArray* center, const FbArray* inertia) {
  return Guarded([&] {
    OdeLock lock;
    dMass* m = AsMass(Registry().Find(mass, Kind::Mass));
    if (m == nullptr || center == nullptr || *center == nullptr || BlockOf(*center) == nullptr ||
        inertia == nullptr || *inertia == nullptr || BlockOf(*inertia) == nullptr) {
      return kNullArgument;
    }
    double c[3];
    const int32_t status = ArrayToVector(center, c, 3);
    // Any other failure of the center is held back until the inertia has been measured, so a short
    // inertia is reported ahead of it.
    if (status == kShortArray) return status;
    // The inertia is read as three columns, row after row, whatever the array's own columns.
    const uint8_t* block = BlockOf(*inertia);
    int32_t rows, columns;
    std::memcpy(&rows, block, 4);
    std::memcpy(&columns, block + 4, 4);
    // The product is taken in 64 bits so that large counts can't overflow. A 2 by 5 array passes
    // with 10 elements, a 2 by 4 one with 8 is refused.
    if (rows <= 0 || columns <= 0 || static_cast<int64_t>(rows) * columns < 9) return kShortArray;
    if (status != kOk) return status;
    float e[9];
    std::memcpy(e, block + 8, sizeof e);
    // ODE wants the diagonal first, then the terms 12, 13 and 23. In e these are 0, 4, 8, then 1,
    // 2, 5. The lower triangle, e[3], e[6] and e[7], is ignored, as the tensor is taken to be
    // symmetric.
    dMassSetParameters(m, total, c[0], c[1], c[2], e[0], e[4], e[8], e[1], e[2], e[5]);
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t MassSetTrimesh(FbHandle mass, float density, FbHandle geom) {
  return SetTrimesh(mass, density, geom, false);
}

FBODE_EXPORT int32_t MassSetTrimeshTotal(FbHandle mass, float total, FbHandle geom) {
  return SetTrimesh(mass, total, geom, true);
}

FBODE_EXPORT int32_t MassAdd(FbHandle mass, FbHandle other) {
  return Guarded([&] {
    OdeLock lock;
    dMass* m1 = AsMass(Registry().Find(mass, Kind::Mass));
    dMass* m2 = AsMass(Registry().Find(other, Kind::Mass));
    if (m1 == nullptr || m2 == nullptr) return kNullArgument;
    // The sum goes into the first mass, and the second is left as it was.
    dMassAdd(m1, m2);
    return OdeStatus();
  });
}

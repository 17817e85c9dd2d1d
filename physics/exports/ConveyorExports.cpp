// Conveyor belts.
#include <memory>

#include "physics/ObjectLists.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/Conveyor.def"
#include "physics/exports/UndefShapes.h"

// The registry, the tag table and gConveyors store the raw pointer, while the unique_ptr owns the
// conveyor until the release at the end.
FBODE_EXPORT int32_t LinearConveyorCreate(FbHandle body, FbHandle geom, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dBodyID b = AsBody(Registry().Find(body, Kind::Body));
    dGeomID g = AsGeom(Registry().Find(geom, Kind::Geom));
    if (b == nullptr || g == nullptr || out == nullptr) return kNullArgument;
    auto conveyor = std::make_unique<LinearConveyor>(body, geom);
    const uint32_t id = Registry().Add(conveyor.get(), Kind::Conveyor);
    // The id must be in the tag before the tag is attached to the body, since BodyGetData answers
    // with the tag's self.
    conveyor->SetSelf(id);
    RegisterConveyorTag(conveyor.get());
    // A body that already carries data keeps it, and the conveyor then never acts.
    if (dBodyGetData(b) == nullptr) dBodySetData(b, const_cast<Conveyor::Tag*>(&conveyor->GetTag()));
    gConveyors.Append(conveyor.get());
    *out = static_cast<int32_t>(id);
    conveyor.release();
    return OdeStatus();
  });
}

namespace fbode {

// Takes no lock itself and frees the conveyor, so the pointer is dead on return.
void DestroyConveyor(LinearConveyor* conveyor) {
  gConveyors.RemoveFirst(conveyor);
  UnregisterConveyorTag(conveyor);
  dBodyID b = AsBody(Registry().Find(conveyor->Body(), Kind::Body));
  // The word is cleared only if it is this conveyor's tag. BodySetData may have replaced it, or
  // another conveyor may have tagged the body first.
  if (b != nullptr && dBodyGetData(b) == &conveyor->GetTag()) dBodySetData(b, nullptr);
  Registry().Remove(conveyor);
  delete conveyor;
}

}  // namespace fbode

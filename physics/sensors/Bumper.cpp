/*
 * Marks the watched geometry with the bumper's id and later clears it.
 */
#include "physics/sensors/Bumper.h"

#include "physics/OdeLookup.h"

namespace fbode {

void Bumper::AttachOde(uint32_t self) {
  self_ = self;
  if (dGeomID g = GeomOf(geom_)) dGeomSetData(g, reinterpret_cast<void*>(static_cast<uintptr_t>(self)));
}

void Bumper::DetachOde() {
  dGeomID g = GeomOf(geom_);
  // A mark that is no longer this bumper's is left alone.
  if (g != nullptr && dGeomGetData(g) == reinterpret_cast<void*>(static_cast<uintptr_t>(self_))) {
    dGeomSetData(g, nullptr);
  }
}

}  // namespace fbode

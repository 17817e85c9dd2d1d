// Worlds.
#include "physics/EnvArrays.h"
#include "physics/Lifecycle.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/StepRecovery.h"
#include "physics/WorldStep.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/World.def"
#include "physics/exports/UndefShapes.h"

FBODE_EXPORT int32_t WorldCreate(int32_t* out) {
  return Guarded([&] {
    // Checked before the world exists, so a null out cannot leave behind a world whose handle
    // nobody received.
    if (out == nullptr) return kNullArgument;
    OdeLock lock;
    dWorldID w = dWorldCreate();
    // Done before registration, so the caller's handle never names an unprepared world.
    PrepareWorldForSteps(w);
    *out = static_cast<int32_t>(RegisterNew(w));
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t WorldStep(FbHandle world, float step) { return StepWorld(world, step, false); }

FBODE_EXPORT int32_t WorldQuickStep(FbHandle world, float step) { return StepWorld(world, step, true); }

FBODE_EXPORT int32_t WorldImpulseToForce(FbHandle world, float step, float ix, float iy, float iz, FbArray* out) {
  // Declared outside the lambda so that the result outlives the lock. A dVector3 has four
  // elements, of which the last is padding; only three are copied out.
  dVector3 force = {0, 0, 0, 0};
  const int32_t status = Guarded([&] {
    OdeLock lock;
    dWorldID w = AsWorld(Registry().Find(world, Kind::World));
    if (w == nullptr || out == nullptr) return kNullArgument;
    dWorldImpulseToForce(w, step, ix, iy, iz, force);
    return kOk;
  });
  // This also keeps a null out from reaching VectorToArray, as the lambda has refused it.
  if (status != kOk) return status;
  return VectorToArray(force, out, 3);
}

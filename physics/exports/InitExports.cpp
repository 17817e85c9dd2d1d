// Initialisation, ids and the friction table.
#include "physics/FrictionTable.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/Init.def"
#include "physics/exports/UndefShapes.h"

// The status of InitOde is dropped, so the caller gets 0 whatever happened inside.
FBODE_EXPORT int32_t InitODE(void) {
  Guarded([] { return InitOde(); });
  return 0;
}

FBODE_EXPORT int32_t GetID(FbHandle h, int32_t, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    // A handle is its own id, so the work here is the check that h still names a registered
    // object, of whatever kind.
    if (out == nullptr || Registry().KindOf(h) == Kind::None) return kNullArgument;
    *out = static_cast<int32_t>(h);
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t newFrictionCoefficients(const FbArray* table) {
  return Guarded([&] { return ReplaceFrictionTable(table); });
}

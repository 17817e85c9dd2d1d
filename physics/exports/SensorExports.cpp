// Sensors of every kind.
#include "physics/exports/ExportShapes.h"
#include "physics/exports/SensorShapes.h"

using namespace fbode;

#include "physics/exports/Sensor.def"
#include "physics/exports/UndefShapes.h"

// The id goes on unchecked: DestroySensor does the lookup, and its status is the answer.
FBODE_EXPORT int32_t SensorDestroy(FbHandle sensor) {
  return Guarded([&] { return DestroySensor(sensor); });
}

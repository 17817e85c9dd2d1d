// Sensors that follow bodies and joints.
#include <memory>

#include "physics/exports/ExportShapes.h"
#include "physics/exports/SensorShapes.h"
#include "physics/sensors/Gyroscope.h"

using namespace fbode;
using sensor_shape::Names;

#include "physics/exports/MotionSensors.def"
#include "physics/exports/UndefShapes.h"

namespace {

// The creators of the kinds that need no world.
template <class T>
int32_t CreateWorldlessSensor(int32_t rate, FbHandle body, float resolution, int32_t* out) {
  return Guarded([&] {
    if (out == nullptr || !Names(body, Kind::Body)) return kNullArgument;
    return StartSensor(std::make_unique<T>(rate, resolution, body), out);
  });
}

}  // namespace

FBODE_EXPORT int32_t GyroscopeCreate(int32_t rate, FbHandle body, float resolution, int32_t* out) {
  return CreateWorldlessSensor<Gyroscope>(rate, body, resolution, out);
}

// Sensors fed by the collision pass.
#include <memory>

#include "physics/exports/ExportShapes.h"
#include "physics/exports/SensorShapes.h"
#include "physics/sensors/Bumper.h"
#include "physics/sensors/DistanceSensor.h"
#include "physics/sensors/Lidar.h"

using namespace fbode;
using sensor_shape::Names;

#include "physics/exports/CollisionSensors.def"
#include "physics/exports/UndefShapes.h"

// The space may be 0: the bumper then only learns of GMCollide contacts.
FBODE_EXPORT int32_t BumperCreate(int32_t rate, FbHandle space, FbHandle geom, float resolution, int32_t* out) {
  // The sensor keeps the ids of the space and geometry rather than pointers. A zero geometry is
  // refused, as only the space check passes the extra true.
  return Guarded([&] {
    if (out == nullptr || !Names(space, Kind::Space, true) || !Names(geom, Kind::Geom)) return kNullArgument;
    return StartSensor(std::make_unique<Bumper>(rate, resolution, space, geom), out);
  });
}

// Space and body may be 0: a ray outside any space, or one fixed at the world origin.
FBODE_EXPORT int32_t DSCreate(int32_t rate, FbHandle space, FbHandle body, float low, float high, float resolution,
                              int32_t* out) {
  // Both ids are checked before the sensor is built, so a refused call constructs nothing and
  // leaves out untouched.
  return Guarded([&] {
    if (out == nullptr || !Names(space, Kind::Space, true) || !Names(body, Kind::Body, true)) return kNullArgument;
    return StartSensor(std::make_unique<DistanceSensor>(rate, resolution, space, body, low, high), out);
  });
}

FBODE_EXPORT int32_t LidarCreate(int32_t rate, FbHandle space, FbHandle body, float minimum, float maximum, float step,
                                 float low, float high, float resolution, int32_t* out) {
  return Guarded([&] {
    // The ray count is worked out first because it also validates the range: zero or less refuses
    // the call. The constructor gets minimum, step and n but not maximum, so the end of the sweep
    // reaches the lidar only through n.
    const int32_t n = Lidar::RayCount(minimum, maximum, step);
    if (out == nullptr || n <= 0 || !Names(space, Kind::Space, true) || !Names(body, Kind::Body, true)) {
      return kNullArgument;
    }
    // StartSensor takes over the unique_ptr, so this function has nothing to free whatever status
    // comes back.
    return StartSensor(std::make_unique<Lidar>(rate, resolution, space, body, minimum, step, n, low, high), out);
  });
}

FBODE_EXPORT int32_t LidarGetRay(FbHandle sensor, int32_t index, int32_t* out) {
  return Guarded([&] {
    Lidar* lidar = sensor_shape::Find<Lidar>(sensor);
    if (lidar == nullptr || out == nullptr) return kNullArgument;
    const uint32_t ray = lidar->Ray(index);
    // A ray id of 0 means the lidar has no ray for this index. It is reported as kNullArgument and
    // out keeps its old value.
    if (ray == 0) return kNullArgument;
    *out = static_cast<int32_t>(ray);
    return OdeStatus();
  });
}

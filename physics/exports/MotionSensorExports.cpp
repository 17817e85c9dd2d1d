// Sensors that follow bodies and joints.
#include <memory>

#include "physics/OdeLookup.h"
#include "physics/exports/ExportShapes.h"
#include "physics/exports/SensorShapes.h"
#include "physics/sensors/Accelerometer.h"
#include "physics/sensors/Camera.h"
#include "physics/sensors/Compass.h"
#include "physics/sensors/Encoder.h"
#include "physics/sensors/ForceSensor.h"
#include "physics/sensors/GPS.h"
#include "physics/sensors/Gyroscope.h"
#include "physics/sensors/IMU.h"

using namespace fbode;
using sensor_shape::Names;

#include "physics/exports/MotionSensors.def"
#include "physics/exports/UndefShapes.h"

namespace {

// The creators of the kinds that measure one body of one world.
template <class T>
int32_t CreateBodySensor(int32_t rate, FbHandle world, FbHandle body, float resolution, int32_t* out) {
  return Guarded([&] {
    // Both handles are required: Names refuses 0 unless told otherwise. Each call takes the ODE
    // lock for itself and has released it before the sensor is built.
    if (out == nullptr || !Names(world, Kind::World) || !Names(body, Kind::Body)) return kNullArgument;
    // The sensor's constructor takes resolution before the handles, unlike the export. Ownership
    // passes to StartSensor, which also receives out for the new id.
    return StartSensor(std::make_unique<T>(rate, resolution, world, body), out);
  });
}

// ... and of those that need no world.
template <class T>
int32_t CreateWorldlessSensor(int32_t rate, FbHandle body, float resolution, int32_t* out) {
  return Guarded([&] {
    // Same order as above: everything is checked before a sensor exists, so a refusal has nothing
    // to undo.
    if (out == nullptr || !Names(body, Kind::Body)) return kNullArgument;
    return StartSensor(std::make_unique<T>(rate, resolution, body), out);
  });
}

}  // namespace

// This and the creators below only pick the class. Whether a kind takes a world is settled by
// which template it calls, and that must match the arguments of its constructor.
FBODE_EXPORT int32_t GPSCreate(int32_t rate, FbHandle world, FbHandle body, float resolution, int32_t* out) {
  return CreateBodySensor<GPS>(rate, world, body, resolution, out);
}

FBODE_EXPORT int32_t AccelerometerCreate(int32_t rate, FbHandle world, FbHandle body, float resolution, int32_t* out) {
  return CreateBodySensor<Accelerometer>(rate, world, body, resolution, out);
}

FBODE_EXPORT int32_t IMUCreate(int32_t rate, FbHandle world, FbHandle body, float resolution, int32_t* out) {
  return CreateBodySensor<IMU>(rate, world, body, resolution, out);
}

// A force sensor without a body would hand ODE no body at every step: it is refused. Its world may
// be 0 (the sensor then never steps).
FBODE_EXPORT int32_t ForceSensorCreate(int32_t rate, FbHandle world, FbHandle body, float resolution, int32_t* out) {
  return Guarded([&] {
    if (out == nullptr || !Names(world, Kind::World, true) || !Names(body, Kind::Body)) return kNullArgument;
    return StartSensor(std::make_unique<ForceSensor>(rate, resolution, world, body), out);
  });
}

FBODE_EXPORT int32_t EncoderCreate(int32_t rate, FbHandle world, FbHandle joint, int32_t axis, float scale,
                                   float resolution, int32_t* out) {
  // Written out in full because an encoder follows a joint and needs that joint's present position
  // before it can be built.
  return Guarded([&] {
    if (out == nullptr || !Names(world, Kind::World)) return kNullArgument;
    dReal start = 0;
    {
      // The scope ends the lock before StartSensor is called. The joint lookup and the reading
      // share one lock, so the joint can't go away between them.
      OdeLock lock;
      dJointID j = JointOf(joint);
      if (j == nullptr) return kNullArgument;
      // A joint that gives no position for this axis is not an error: the encoder is created with
      // 0 as its start. The reset also discards whatever the failed call may have left in start.
      if (!side::JointGetPosition(j, axis, &start)) start = 0;
    }
    return StartSensor(std::make_unique<Encoder>(rate, resolution, world, joint, axis, scale, start), out);
  });
}

FBODE_EXPORT int32_t CompassCreate(int32_t rate, FbHandle body, float resolution, int32_t* out) {
  return CreateWorldlessSensor<Compass>(rate, body, resolution, out);
}

FBODE_EXPORT int32_t GyroscopeCreate(int32_t rate, FbHandle body, float resolution, int32_t* out) {
  return CreateWorldlessSensor<Gyroscope>(rate, body, resolution, out);
}

FBODE_EXPORT int32_t CameraCreate(int32_t rate, FbHandle body, float resolution, int32_t* out) {
  return CreateWorldlessSensor<Camera>(rate, body, resolution, out);
}

FBODE_EXPORT int32_t ForceSensorSetAttachedJoint(FbHandle sensor, FbHandle joint) {
  return Guarded([&] {
    ForceSensor* s = sensor_shape::Find<ForceSensor>(sensor);
    // The joint may be 0, but a non-zero id must name a live joint.
    if (s == nullptr || !Names(joint, Kind::Joint, true)) return kNullArgument;
    // Held while the joint changes, so code that samples under the same lock sees either the old
    // joint or the new one. The ODE lock is no longer held here, as Find and Names release it
    // before they return.
    std::lock_guard<std::mutex> lock(s->SampleLock());
    s->SetAttachedJoint(joint);
    return OdeStatus();
  });
}

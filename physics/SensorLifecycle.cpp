/*
 * Takes a sensor through registration, attachment, sampling and removal. StartSensor gives
 * ownership up once everything has started, and DestroySensor takes it back from the id. The ODE
 * lock is held only for the registry and ODE steps, not while a sampling thread is started or
 * joined.
 */
#include "physics/SensorLifecycle.h"

#include <cstdlib>
#include <ctime>

#include "physics/OdeLock.h"
#include "physics/Status.h"

namespace fbode {

namespace {

// The registry stores a void pointer, and a base subobject may have another address than its
// Sensor. Adding and removing must therefore both use this pointer, and kind tells FindSensor
// which type to cast back to.
void* RegistryPointer(Sensor* sensor, Kind* kind) {
  if (StepSensor* step = sensor->AsStepSensor()) {
    *kind = Kind::StepSensor;
    return step;
  }
  if (CollideSensor* collide = sensor->AsCollideSensor()) {
    *kind = Kind::CollideSensor;
    return collide;
  }
  *kind = Kind::Sensor;
  return sensor;
}

// Lets go of the sensor's ODE side and its id, whatever DetachOde throws.
void Unregister(Sensor* sensor) {
  // Declared before removeId, so it is destroyed after it: the id is removed while the lock is
  // still held.
  OdeLock lock;
  struct RemoveId {
    Sensor* sensor;
    ~RemoveId() {
      Kind kind;
      Registry().Remove(RegistryPointer(sensor, &kind));
    }
  } removeId{sensor};
  sensor->DetachOde();
}

}  // namespace

Sensor* FindSensor(uint32_t id) {
  void* p = Registry().Find(id, Kind::Sensor);
  if (p == nullptr) return nullptr;
  switch (Registry().KindOf(id)) {
    case Kind::StepSensor:
      // StepSensor and Sensor are unrelated bases, so only a dynamic_cast through the complete
      // object gets from one to the other.
      return dynamic_cast<Sensor*>(static_cast<StepSensor*>(p));
    case Kind::CollideSensor:
      return dynamic_cast<Sensor*>(static_cast<CollideSensor*>(p));
    default:
      return static_cast<Sensor*>(p);
  }
}

int32_t StartSensor(std::unique_ptr<Sensor> sensor, int32_t* out) {
  Kind kind;
  void* entry = RegistryPointer(sensor.get(), &kind);
  uint32_t id;
  {
    OdeLock lock;
    id = Registry().Add(entry, kind);
  }
  try {
    {
      OdeLock lock;
      sensor->AttachOde(id);
    }
    if (sensor->Threaded()) {
      std::srand(static_cast<unsigned>(std::time(nullptr)));
      sensor->StartSampling();
    }
  } catch (...) {
    Unregister(sensor.get());
    throw;
  }
  *out = static_cast<int32_t>(id);
  if (StepSensor* step = sensor->AsStepSensor()) gStepSensors.Append(step);
  if (CollideSensor* collide = sensor->AsCollideSensor()) gCollideSensors.Append(collide);
  sensor.release();
  return OdeStatus();
}

int32_t DestroySensor(uint32_t id) {
  Sensor* found;
  {
    OdeLock lock;
    found = FindSensor(id);
  }
  if (found == nullptr) return OdeStatus();
  std::unique_ptr<Sensor> sensor(found);
  // Off the lists first, then the thread is joined, and only then is the ODE side detached, so
  // that no sample is running during DetachOde.
  if (StepSensor* step = sensor->AsStepSensor()) gStepSensors.RemoveAll(step);
  if (CollideSensor* collide = sensor->AsCollideSensor()) gCollideSensors.RemoveAll(collide);
  sensor->StopSampling();
  Unregister(sensor.get());
  return OdeStatus();
}

}  // namespace fbode

// Extra exports of the test build of FBODE (fbode_probe): they put test objects into the object
// lists and read what the library keeps beside ODE, so tests can see the seams the sensors, motor
// controllers and springs will use.
#include <ode/ode.h>

#include "physics/FBODE.h"
#include "physics/HandleRegistry.h"
#include "physics/JointSprings.h"
#include "physics/ObjectLists.h"
#include "physics/OdeLock.h"
#include "physics/OdeSide.h"
#include "physics/PidMotorController.h"
#include "physics/Sensor.h"
#include "physics/SensorLifecycle.h"

using namespace fbode;

FBODE_EXPORT void FbodeProbeAddStepSensor(StepSensor* sensor) { gStepSensors.Append(sensor); }

// Returns the sensor's id, which a geometry's data word names (FbodeProbeSetGeomSensor).
FBODE_EXPORT uint32_t FbodeProbeAddCollideSensor(CollideSensor* sensor) {
  gCollideSensors.Append(sensor);
  OdeLock lock;
  return Registry().Add(sensor, Kind::CollideSensor);
}

FBODE_EXPORT void FbodeProbeAddSpring(Spring* spring) { gSprings.Append(spring); }

FBODE_EXPORT void FbodeProbeAddMotorController(MotorController* controller) { gMotorControllers.Append(controller); }

FBODE_EXPORT void FbodeProbeClearLists() {
  OdeLock lock;
  for (StepSensor* s : std::vector<StepSensor*>(gStepSensors.Items())) gStepSensors.RemoveAll(s);
  for (CollideSensor* s : std::vector<CollideSensor*>(gCollideSensors.Items())) {
    gCollideSensors.RemoveAll(s);
    Registry().Remove(s);
  }
  for (Spring* s : std::vector<Spring*>(gSprings.Items())) gSprings.RemoveAll(s);
  for (MotorController* c : std::vector<MotorController*>(gMotorControllers.Items())) gMotorControllers.RemoveAll(c);
}

FBODE_EXPORT int32_t FbodeProbeSetGeomSensor(uint32_t geom, uint32_t sensor) {
  OdeLock lock;
  dGeomID g = static_cast<dGeomID>(Registry().Find(geom, Kind::Geom));
  if (g == nullptr) return -1;
  dGeomSetData(g, reinterpret_cast<void*>(static_cast<uintptr_t>(sensor)));
  return 0;
}

// Copies the contact record the collision pass kept for a joint; false when there is none.
FBODE_EXPORT bool FbodeProbeContact(uint32_t joint, dContact* out) {
  OdeLock lock;
  dJointID j = static_cast<dJointID>(Registry().Find(joint, Kind::Joint));
  const dContact* contact = j != nullptr ? side::JointGetContactInfo(j) : nullptr;
  if (contact == nullptr) return false;
  *out = *contact;
  return true;
}

FBODE_EXPORT size_t FbodeProbeRegistrySize() {
  OdeLock lock;
  return Registry().Size();
}

// The number of live objects at which the registry refuses new ones (its own maximum when larger).
FBODE_EXPORT void FbodeProbeSetRegistryLimit(size_t limit) {
  OdeLock lock;
  Registry().SetLimit(limit);
}

FBODE_EXPORT size_t FbodeProbeSideEntries() {
  OdeLock lock;
  return side::EntryCount();
}

// Samples the sensor's thread has completed; 0 for an unknown id.
FBODE_EXPORT uint64_t FbodeProbeSensorSamples(uint32_t sensor) {
  Sensor* s;
  {
    OdeLock lock;
    s = FindSensor(sensor);
  }
  return s != nullptr ? s->SampleCount() : 0;
}

FBODE_EXPORT int FbodeProbeSamplingThreads() { return SamplingThreads(); }

FBODE_EXPORT void FbodeProbeSetSampleObserver(SampleObserver observer) { SetSampleObserver(observer); }

// Runs a motor controller's position step `times` times at once, as steps of its world do when the
// loop is due.
FBODE_EXPORT int32_t FbodeProbeStepPosition(uint32_t controller, int32_t times) {
  PidMotorController* c;
  {
    OdeLock lock;
    c = static_cast<PidMotorController*>(Registry().Find(controller, Kind::MotorController));
  }
  if (c == nullptr) return -1;
  OdeLock lock;
  for (int32_t k = 0; k < times; ++k) c->StepPosition();
  return 0;
}

// Runs a spring's work before a step at once, so its push can be read from the bodies before ODE
// steps (and clears it).
FBODE_EXPORT int32_t FbodeProbeSpringPreStep(uint32_t spring) {
  JointSpring* s;
  {
    OdeLock lock;
    s = static_cast<JointSpring*>(Registry().Find(spring, Kind::Spring));
  }
  if (s == nullptr) return -1;
  s->PreStep(0);
  return 0;
}

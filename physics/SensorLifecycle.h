// How sensors are created, found and destroyed.
//
// The id registry holds a step sensor as its StepSensor and a collision sensor as its
// CollideSensor, the seams the world step and the collision pass know them by, and any other kind
// as its Sensor; FindSensor turns each back into the Sensor.
#pragma once

#include <cstdint>
#include <memory>

#include "physics/Sensor.h"

namespace fbode {

// The sensor of id, of any kind; null for 0, an unknown id or another kind of object. The caller
// holds the ODE lock.
Sensor* FindSensor(uint32_t id);

// The creation steps every kind shares once it is built: the sensor gets its id and its ODE objects
// (AttachOde); for a kind with a thread, the process-wide random generator is reseeded with the
// time in whole seconds and the sampling thread starts; a step or collision sensor joins its list,
// and the id goes to out. Returns gODEStatus. Whatever fails, nothing of the sensor is left behind
// and the failure is thrown on. Call without any lock held.
int32_t StartSensor(std::unique_ptr<Sensor> sensor, int32_t* out);

// SensorDestroy: takes the sensor out of its list, stops its sampling thread and waits until that
// thread has ended, lets go of its ODE side (DetachOde) and its id, and deletes it. 0 and unknown
// ids are ignored. Returns gODEStatus. Call without any lock held.
int32_t DestroySensor(uint32_t id);

}  // namespace fbode

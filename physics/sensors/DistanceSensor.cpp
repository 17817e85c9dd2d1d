/*
 * Keeps the smallest contact depth seen on the sensor's one ray as its distance.
 */
#include "physics/sensors/DistanceSensor.h"

#include <algorithm>

#include "physics/OdeLookup.h"
#include "physics/sensors/SensorRays.h"

namespace fbode {

void DistanceSensor::AttachOde(uint32_t self) {
  dQuaternion turn;
  SensorRayTurn(0, turn);
  CreateSensorRay(SpaceOf(space_), BodyOf(body_), high_, turn, self, &ray_);
}

void DistanceSensor::DetachOde() { DestroySensorRay(ray_); }

void DistanceSensor::OnContact(uint32_t, uint32_t, const dContact& contact) {
  if (contact.geom.depth < nearest_.load(std::memory_order_relaxed)) {
    nearest_.store(contact.geom.depth, std::memory_order_relaxed);
  }
}

void DistanceSensor::PostProcess() {
  // The floor goes in ahead of the base class's processing: with a low range of 0.5, a hit at 0.2
  // enters it as 0.5.
  if (low_ > 0) distance_ = std::max(distance_, low_);
  Sensor::PostProcess();
}

}  // namespace fbode

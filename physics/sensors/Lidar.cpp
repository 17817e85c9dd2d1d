/*
 * Keeps one nearest depth per ray. AttachOde creates the rays and maps each geometry to its index,
 * OnContact uses that map to lower the right depth, and Sample copies the depths out for
 * PostProcess to finish. The index is shared by directions_, rays_, nearest_ and magnitudes_, so
 * their order must stay the same.
 */
#include "physics/sensors/Lidar.h"

#include <algorithm>
#include <cmath>

#include "physics/OdeLookup.h"
#include "physics/sensors/SensorRays.h"

namespace fbode {

int32_t Lidar::RayCount(double minimum, double maximum, double step) {
  if (step == 0 || !std::isfinite(minimum) || !std::isfinite(maximum) || !std::isfinite(step)) return 0;
  // From 0 to 10 by 3 this is 4.33, cut to 4 rays at 0, 3, 6 and 9. A negative step works when the
  // maximum lies below the minimum.
  const double n = (maximum - minimum) / step + 1;
  // Tested before the cast, since converting a double too large for int32_t is undefined.
  if (!(n >= 1 && n < kMaxRays + 1.0)) return 0;
  return static_cast<int32_t>(n);
}

Lidar::Lidar(int32_t rate, double resolution, uint32_t space, uint32_t body, double minimum, double step,
             int32_t n, double low, double high)
    : CollideSensorBase(rate, resolution, space),
      body_(body),
      low_(low),
      high_(high),
      magnitudes_(n, 0.0),
      directions_(n),
      nearest_(new std::atomic<double>[n]) {
  for (int32_t i = 0; i < n; ++i) {
    directions_[i] = i * step + minimum;
    nearest_[i].store(high);
  }
}

void Lidar::AttachOde(uint32_t self) {
  self_ = self;
  dSpaceID s = SpaceOf(space_);
  dBodyID b = BodyOf(body_);
  rays_.reserve(directions_.size());
  for (size_t i = 0; i < directions_.size(); ++i) {
    dQuaternion turn;
    SensorRayTurn(directions_[i], turn);
    // The slot is added first so that CreateSensorRay can write the id straight into rays_.
    rays_.push_back(0);
    CreateSensorRay(s, b, high_, turn, self, &rays_.back());
    rayIndex_[GeomOf(rays_.back())] = i;
  }
}

void Lidar::DetachOde() {
  for (uint32_t ray : rays_) DestroySensorRay(ray);
  rayIndex_.clear();
}

uint32_t Lidar::Ray(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < rays_.size() ? rays_[index] : 0;
}

void Lidar::ResetContacts() {
  for (size_t i = 0; i < directions_.size(); ++i) nearest_[i].store(high_, std::memory_order_relaxed);
}

void Lidar::OnContact(uint32_t, uint32_t, const dContact& contact) {
  const void* self = reinterpret_cast<void*>(static_cast<uintptr_t>(self_));
  // The ray may be either geometry of the contact, so the user data tells which one it is.
  dGeomID hit = dGeomGetData(contact.geom.g1) == self ? contact.geom.g1 : contact.geom.g2;
  auto it = rayIndex_.find(hit);
  if (it == rayIndex_.end()) return;
  std::atomic<double>& nearest = nearest_[it->second];
  if (contact.geom.depth < nearest.load(std::memory_order_relaxed)) {
    nearest.store(contact.geom.depth, std::memory_order_relaxed);
  }
}

void Lidar::Sample() {
  for (size_t i = 0; i < magnitudes_.size(); ++i) magnitudes_[i] = nearest_[i].load(std::memory_order_relaxed);
}

void Lidar::PostProcess() {
  if (low_ > 0) {
    for (double& m : magnitudes_) m = std::max(m, low_);
  }
  Sensor::PostProcess();
}

}  // namespace fbode

// Distance sensor: the distance to the nearest hit of a ray along its body's +y axis, as long as the
// high range; nothing in range reads the high range, a hit closer than a low range above 0 reads the
// low range. The sensor owns its ray: it creates it and destroys it.
#pragma once

#include <atomic>

#include "physics/Sensor.h"

namespace fbode {

class DistanceSensor final : public CollideSensorBase {
 public:
  DistanceSensor(int32_t rate, double resolution, uint32_t space, uint32_t body, double low, double high)
      : CollideSensorBase(rate, resolution, space), body_(body), low_(low), high_(high), nearest_(high) {}

  void AttachOde(uint32_t self) override;
  void DetachOde() override;
  void ResetContacts() override { nearest_.store(high_, std::memory_order_relaxed); }
  // A ray's depth is the distance from its origin to the hit.
  void OnContact(uint32_t, uint32_t, const dContact& contact) override;
  void Sample() override { distance_ = nearest_.load(std::memory_order_relaxed); }
  void PostProcess() override;

  double Distance() const { return distance_; }
  uint32_t Ray() const { return ray_; }
  double LowRange() const { return low_; }
  double HighRange() const { return high_; }

 protected:
  Values Published() override { return {&distance_, 1}; }

 private:
  const uint32_t body_;
  const double low_, high_;
  uint32_t ray_ = 0;
  double distance_ = 0;
  // Raw: set by collision passes (only ever on the environment's thread). An atomic, as GMCollide
  // feeds it without the data lock.
  std::atomic<double> nearest_;
};

}  // namespace fbode

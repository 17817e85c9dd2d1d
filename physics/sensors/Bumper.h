// Bumper: whether a watched geometry touched anything in the last collision pass before the last
// sample. The geometry's contacts come to the bumper instead of becoming contact joints, so it is
// never pushed by what it touches. The bumper names itself in the geometry's user data while it
// lives. No noise, no resolution.
#pragma once

#include <atomic>

#include "physics/Sensor.h"

namespace fbode {

class Bumper final : public CollideSensorBase {
 public:
  Bumper(int32_t rate, double resolution, uint32_t space, uint32_t geom)
      : CollideSensorBase(rate, resolution, space), geom_(geom) {}

  void AttachOde(uint32_t self) override;
  void DetachOde() override;
  void ResetContacts() override { touched_.store(false, std::memory_order_relaxed); }
  void OnContact(uint32_t, uint32_t, const dContact&) override { touched_.store(true, std::memory_order_relaxed); }
  void Sample() override { result_ = touched_.load(std::memory_order_relaxed); }
  void PostProcess() override {}

  bool Result() const { return result_; }
  uint32_t Geom() const { return geom_; }

 private:
  const uint32_t geom_;
  uint32_t self_ = 0;
  bool result_ = false;
  // Raw: set by collision passes. An atomic, as GMCollide feeds it without the data lock.
  std::atomic<bool> touched_{false};
};

}  // namespace fbode

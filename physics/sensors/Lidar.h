// Lidar: n rays fanned out about its body's z axis, from a minimum to a maximum angle by a step (in
// degrees, 0 along the body's +y axis, 90 along -x), each reading the distance to its nearest hit as
// a distance sensor does. One noise draw shifts all n magnitudes of a sample alike. The lidar owns
// its rays.
#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "physics/Sensor.h"

namespace fbode {

class Lidar final : public CollideSensorBase {
 public:
  // Rays a lidar may have: one every 0.0055 degrees all round.
  static constexpr int32_t kMaxRays = 65536;

  // The number of rays, (maximum - minimum) / step + 1 truncated; 0 when that is not a count from 1
  // to kMaxRays (a step of 0, a value that is not finite, a maximum on the wrong side).
  static int32_t RayCount(double minimum, double maximum, double step);

  // n from RayCount, above 0.
  Lidar(int32_t rate, double resolution, uint32_t space, uint32_t body, double minimum, double step, int32_t n,
        double low, double high);

  void AttachOde(uint32_t self) override;
  void DetachOde() override;
  void ResetContacts() override;
  void OnContact(uint32_t, uint32_t, const dContact& contact) override;
  void Sample() override;
  void PostProcess() override;

  Readings Magnitudes() const { return magnitudes_; }
  Readings Directions() const { return directions_; }
  int32_t Size() const { return static_cast<int32_t>(magnitudes_.size()); }
  // Ray index's id; 0 for an index outside 0 to n - 1.
  uint32_t Ray(int32_t index) const;
  double LowRange() const { return low_; }
  double HighRange() const { return high_; }

 protected:
  Values Published() override { return {magnitudes_.data(), magnitudes_.size()}; }

 private:
  const uint32_t body_;
  const double low_, high_;
  uint32_t self_ = 0;
  Readings magnitudes_;
  Readings directions_;
  std::vector<uint32_t> rays_;
  std::unordered_map<dGeomID, size_t> rayIndex_;  // the ODE lock
  // Raw: set by collision passes (only ever on the environment's thread). Atomics, as GMCollide
  // feeds them without the data lock.
  std::unique_ptr<std::atomic<double>[]> nearest_;
};

}  // namespace fbode

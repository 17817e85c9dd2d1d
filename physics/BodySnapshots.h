// What the sensors that read a body on their sampling threads (GPS, compass, gyroscope, IMU) read
// instead of ODE: a copy of each watched body's state, refreshed whenever an export lets go of the
// ODE lock (physics/OdeLock.h).
//
// ODE's state changes only inside exports, under the ODE lock, so the copy taken as the outermost
// export lock is released is exactly what a sample taking the ODE lock would have read. A sample so
// never waits for the ODE lock, and the stepping thread never waits for a sample.
//
// The table has a lock of its own, the innermost of the library: taken inside the ODE lock by the
// refresh, and alone by the samples and by the sensors' constructors and destructors.
#pragma once

#include <ode/ode.h>

#include <cstdint>

namespace fbode {

struct BodyState {
  dVector3 position;
  dQuaternion quaternion;
  dMatrix3 rotation;
  dVector3 linearVel;
  dVector3 angularVel;
  // The world's geographic origin, for a watch made with a world.
  double latitude = 0, longitude = 0, altitude = 0;
};

// A sensor's interest in a body (and, for a GPS, its world), for the sensor's lifetime.
class BodyWatch {
 public:
  // world 0 for a watch of the body alone.
  BodyWatch(uint32_t body, uint32_t world);
  ~BodyWatch();
  BodyWatch(const BodyWatch&) = delete;
  BodyWatch& operator=(const BodyWatch&) = delete;

  // The state at the last refresh. False, writing nothing, before the first refresh and when the
  // body (or the world) was gone at the last one.
  bool Read(BodyState* out) const;

 private:
  const uint64_t key_;
};

// Copies the state of every watched body. The caller holds the ODE lock.
void RefreshBodySnapshots();

// A world vector v in the frame of a body of rotation R: R^T v.
inline void ToBodyFrame(const dMatrix3 rotation, const dReal* v, double out[3]) {
  dVector3 local;
  dMultiply1_331(local, rotation, v);
  for (int k = 0; k < 3; ++k) out[k] = local[k];
}

}  // namespace fbode

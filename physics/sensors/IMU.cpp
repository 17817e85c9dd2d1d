/*
 * Samples the three parts, then the velocity in body axes, which stays unchanged if the snapshot
 * read fails.
 */
#include "physics/sensors/IMU.h"

namespace fbode {

void IMU::Sample() {
  {
    std::lock_guard<std::mutex> data(accelerometer_.DataLock());
    accelerometer_.TakeSample();
  }
  gyroscope_.TakeSample();
  compass_.TakeSample();
  BodyState s;
  if (watch_.Read(&s)) ToBodyFrame(s.rotation, s.linearVel, velocity_);
}

}  // namespace fbode

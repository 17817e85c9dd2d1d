#include "physics/sensors/IMU.h"

#include "physics/OdeLock.h"
#include "physics/OdeLookup.h"

namespace fbode {

void IMU::Sample() {
  {
    std::lock_guard<std::mutex> data(accelerometer_.DataLock());
    accelerometer_.TakeSample();
  }
  SamplingOdeLock lock;  // once for the three reads of the body
  gyroscope_.TakeSample();
  compass_.TakeSample();
  if (dBodyID b = BodyOf(body_)) ToBodyFrame(b, dBodyGetLinearVel(b), velocity_);
}

}  // namespace fbode

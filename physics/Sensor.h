// Simulated sensors: what every kind shares.
//
// A sensor measures the simulation at its own rate, on a sampling thread of its own. One sample
// (TakeSample) takes a reading into the sensor's published values (Sample) and then applies the
// optional uniform noise and the finite resolution to them (PostProcess). The kinds are in
// physics/sensors/.
//
// Locks, per sensor, always taken in this order, and never while the ODE lock is held (that one is
// the innermost, physics/OdeLock.h):
// - the sample lock guards the published values: the sampling thread holds it for a whole sample,
//   the getters while they copy a reading;
// - the data lock guards the raw values that the world step or the collision pass leaves for the
//   next sample: the sampling thread holds it for a whole sample, a step or a collision pass while
//   it stores them.
// A sample never takes the ODE lock: the kinds that read bodies read their snapshots
// (physics/BodySnapshots.h), whose lock is taken inside both.
//
// The period, the noise amplitude and the running flag are atomics: the environment's thread may
// change the first two while the sensor samples.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "physics/HandleRegistry.h"
#include "physics/ObjectLists.h"

namespace fbode {

// A reading copied out of a sensor.
using Readings = std::vector<double>;

// The nearer of floor(v / q) * q and ceil(v / q) * q; the lower one when both are equally near.
// q must be above 0.
double ApplyResolution(double v, double q);

// The sampling period in milliseconds for a rate in samples per second: 1000 / rate in float32,
// 100 for a rate of 0 (a negative rate gives a negative period: no sleep between samples).
float PeriodForRate(int32_t rate);

class Sensor {
 public:
  Sensor(int32_t rate, double resolution);
  Sensor(const Sensor&) = delete;
  Sensor& operator=(const Sensor&) = delete;
  // Stops the sampling thread if it still runs.
  virtual ~Sensor();

  // Takes a reading into the published values. The caller holds the sample and the data lock.
  virtual void Sample() = 0;
  // Noise, then resolution, on the published values: one noise draw added to every value, then
  // each value to the resolution. Kinds that differ override it.
  virtual void PostProcess();
  // Sample, then PostProcess.
  void TakeSample();

  // The kind's ODE side, run under the ODE lock: AttachOde once the sensor has its id (rays, the
  // watched geometry's user data), DetachOde before it goes. DetachOde must cope with an AttachOde
  // that failed half way, and with objects the environment destroyed before the sensor.
  virtual void AttachOde(uint32_t /*self*/) {}
  virtual void DetachOde() {}

  // Whether the kind samples on a thread of its own (all but the camera).
  virtual bool Threaded() const { return true; }
  // The seam the world step or the collision pass knows the sensor by, if any.
  virtual StepSensor* AsStepSensor() { return nullptr; }
  virtual CollideSensor* AsCollideSensor() { return nullptr; }

  void SetRate(int32_t rate) { periodMs_.store(PeriodForRate(rate)); }
  // 1000 / period in float32, truncated.
  int32_t Rate() const;
  float PeriodMs() const { return periodMs_.load(); }
  void SetNoise(double amplitude) { noise_.store(amplitude); }
  double Noise() const { return noise_.load(); }
  double Resolution() const { return resolution_; }

  // Sets the running flag and starts the sampling thread, which samples at once and then every
  // period. Throws std::system_error when no thread can be started.
  void StartSampling();
  // Clears the running flag, cuts short the sleep in progress and returns once the thread has
  // ended. Nothing happens without a thread.
  void StopSampling();

  std::mutex& SampleLock() const { return sampleLock_; }
  std::mutex& DataLock() const { return dataLock_; }
  // Samples completed by the sampling thread.
  uint64_t SampleCount() const { return samples_.load(std::memory_order_acquire); }

 protected:
  struct Values {
    double* data;
    size_t count;
  };
  // The published values the common PostProcess works on.
  virtual Values Published() { return {nullptr, 0}; }
  // One noise draw, uniform in [-a, a] from the process-wide generator; 0, drawing nothing, when
  // the amplitude a is not above 0.
  double DrawNoise() const;
  // Resolution on n values, when it is above 0.
  void Quantise(double* values, size_t n) const;

 private:
  void Run();

  std::atomic<bool> running_{false};
  std::atomic<float> periodMs_;
  std::atomic<double> noise_{0};
  const double resolution_;
  std::thread thread_;
  mutable std::mutex sampleLock_;
  mutable std::mutex dataLock_;
  // Wakes the sleep between samples when the sensor stops.
  std::mutex wakeLock_;
  std::condition_variable wake_;
  std::atomic<uint64_t> samples_{0};
};

// A sensor that follows the steps of its world.
class StepSensorBase : public Sensor, public StepSensor {
 public:
  StepSensorBase(int32_t rate, double resolution, uint32_t world) : Sensor(rate, resolution), world_(world) {}
  uint32_t World() const override { return world_; }
  StepSensor* AsStepSensor() override { return this; }

 protected:
  const uint32_t world_;
};

// A sensor fed by the collision passes over its space.
class CollideSensorBase : public Sensor, public CollideSensor {
 public:
  CollideSensorBase(int32_t rate, double resolution, uint32_t space) : Sensor(rate, resolution), space_(space) {}
  uint32_t Space() const override { return space_; }
  void LockData() override { DataLock().lock(); }
  void UnlockData() override { DataLock().unlock(); }
  CollideSensor* AsCollideSensor() override { return this; }

 protected:
  const uint32_t space_;
};

// Sampling threads running in the process; the system knows each by this name.
int SamplingThreads();
constexpr const char* kSamplingThreadName = "FBODE sensor";

// Called by every sampling thread once each sample is taken, with the monotonic time in
// nanoseconds; for measurements. Null (the default) calls nothing.
using SampleObserver = void (*)(const Sensor* sensor, int64_t takenNs);
void SetSampleObserver(SampleObserver observer);

}  // namespace fbode

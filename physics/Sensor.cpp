/*
 * Runs a sensor's sampling loop: the thread takes a sample under both sensor locks, releases them,
 * shows any failure, then sleeps for what is left of the period. StartSampling raises the running
 * flag and starts the loop; StopSampling clears the flag, wakes the sleeper and joins. Period and
 * noise are atomics read afresh on each pass, so a change needs no restart.
 */
#include "physics/Sensor.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include <pthread.h>

#include "physics/OdeErrors.h"

namespace fbode {

namespace {

std::atomic<int> gSamplingThreads{0};
std::atomic<SampleObserver> gSampleObserver{nullptr};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a sample threw (an ODE message) is shown as the exports show it, with no lock held.
void Report(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    StatusFromCurrentException();
  }
}

}  // namespace

// With q = 0.5, v = 0.7 lies between 0.5 and 1.0 and gives 0.5; the tie v = 0.25 gives 0, and v =
// -0.25 gives -0.5.
double ApplyResolution(double v, double q) {
  const double lower = std::floor(v / q) * q;
  const double upper = std::ceil(v / q) * q;
  return upper - v < v - lower ? upper : lower;
}

float PeriodForRate(int32_t rate) { return rate == 0 ? 100.0f : static_cast<float>(1000.0 / rate); }

Sensor::Sensor(int32_t rate, double resolution) : periodMs_(PeriodForRate(rate)), resolution_(resolution) {}

Sensor::~Sensor() { StopSampling(); }

int32_t Sensor::Rate() const {
  const float rate = 1000.0f / periodMs_.load();
  // The largest rates come back one above INT32_MAX in float32.
  return rate >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(rate);
}

void Sensor::TakeSample() {
  Sample();
  PostProcess();
}

void Sensor::PostProcess() {
  const Values v = Published();
  const double n = DrawNoise();
  if (n != 0) {
    for (size_t k = 0; k < v.count; ++k) v.data[k] += n;
  }
  Quantise(v.data, v.count);
}

double Sensor::DrawNoise() const {
  const double a = noise_.load();
  // Written as a negation so that a NaN amplitude also draws nothing.
  if (!(a > 0)) return 0;
  // r from 0 to 32767, whatever the C library's RAND_MAX.
  const double r = static_cast<double>(static_cast<long long>(std::rand()) * 32768 / (RAND_MAX + 1LL));
  // Maps r = 0 to -a and r = 32767 to a; with a = 0.5 and r = 0 the noise is -0.5.
  return r * 2.0 * a / 32767.0 - a;
}

void Sensor::Quantise(double* values, size_t n) const {
  if (!(resolution_ > 0)) return;
  for (size_t k = 0; k < n; ++k) values[k] = ApplyResolution(values[k], resolution_);
}

void Sensor::StartSampling() {
  // Set before the thread exists, because Run ends at once if it finds the flag clear.
  running_.store(true);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    running_.store(false);
    throw;
  }
}

void Sensor::StopSampling() {
  {
    // Under the wake lock the flag cannot change between Run's check of it and the start of its
    // wait; otherwise the notification could be lost and the join would last until the period ran
    // out.
    std::lock_guard<std::mutex> lock(wakeLock_);
    running_.store(false);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Sensor::Run() {
  pthread_setname_np(pthread_self(), kSamplingThreadName);
  gSamplingThreads.fetch_add(1);
  using Clock = std::chrono::steady_clock;
  while (running_.load()) {
    const Clock::time_point t0 = Clock::now();
    // Carries the exception out of the locked block; a failed sample is still counted and the loop
    // goes on.
    std::exception_ptr failure;
    {
      std::lock_guard<std::mutex> sample(sampleLock_);
      std::lock_guard<std::mutex> data(dataLock_);
      try {
        TakeSample();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    samples_.fetch_add(1, std::memory_order_release);
    // Read once into a local, so that the pointer tested is the one called even if the observer is
    // changed meanwhile.
    if (SampleObserver observer = gSampleObserver.load()) observer(this, NowNs());
    if (failure) Report(failure);
    // The period less the time the sample took; a sample longer than the period is followed at once.
    const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
    const double delay = static_cast<double>(periodMs_.load()) - took.count();
    if (delay > 0) {
      std::unique_lock<std::mutex> lock(wakeLock_);
      wake_.wait_for(lock, std::chrono::duration<double, std::milli>(delay), [this] { return !running_.load(); });
    }
  }
  gSamplingThreads.fetch_sub(1);
}

int SamplingThreads() { return gSamplingThreads.load(); }

void SetSampleObserver(SampleObserver observer) { gSampleObserver.store(observer); }

}  // namespace fbode

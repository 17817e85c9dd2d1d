// MutexHandle lock/unlock against a bare recursive POSIX mutex, uncontended and re-entered by its
// holder. Goal: at most 1.3x the bare mutex's time.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include "vq/zel/osdep/Mutex.h"

namespace {

class BareRecursiveMutex {
 public:
  BareRecursiveMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~BareRecursiveMutex() { pthread_mutex_destroy(&mutex_); }
  pthread_mutex_t* Get() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

void BM_MutexUncontended(benchmark::State& state) {
  vq::zel::osdep::MutexHandle m;
  for (auto _ : state) {
    m.Lock();
    m.Unlock();
  }
}
BENCHMARK(BM_MutexUncontended);

void Baseline_MutexUncontended(benchmark::State& state) {
  BareRecursiveMutex m;
  for (auto _ : state) {
    pthread_mutex_lock(m.Get());
    pthread_mutex_unlock(m.Get());
  }
}
BENCHMARK(Baseline_MutexUncontended);

// The holder takes the mutex again and releases it, as nested guards in the daemon do.
void BM_MutexRecursive(benchmark::State& state) {
  vq::zel::osdep::MutexHandle m;
  m.Lock();
  for (auto _ : state) {
    m.Lock();
    m.Unlock();
  }
  m.Unlock();
}
BENCHMARK(BM_MutexRecursive);

void Baseline_MutexRecursive(benchmark::State& state) {
  BareRecursiveMutex m;
  pthread_mutex_lock(m.Get());
  for (auto _ : state) {
    pthread_mutex_lock(m.Get());
    pthread_mutex_unlock(m.Get());
  }
  pthread_mutex_unlock(m.Get());
}
BENCHMARK(Baseline_MutexRecursive);

}  // namespace

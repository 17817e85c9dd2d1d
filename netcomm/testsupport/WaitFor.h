// Waiting for a condition in tests. The default is long: a loaded machine (sanitizers, two cores,
// other tests) can take seconds for what is instant when it is idle, and a wait that succeeds
// returns as soon as the condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace nettest {

constexpr int kWaitMs = 10000;

// Polls `cond` until it holds or timeoutMs have passed; returns its last value.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = kWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace nettest

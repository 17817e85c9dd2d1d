// A gate for tests that hold a thread at a chosen point (a send, a factory call, a clock reading)
// while they check what the other threads still do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nettest {

// Holds the thread that passes it while closed; counts the threads that have waited in it.
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(lock_);
    if (open_) return;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
    --waiting_;
  }
  bool someoneWaiting(int timeoutMs = 10000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return waiting_ > 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = true;
  int waiting_ = 0;
};

}  // namespace nettest

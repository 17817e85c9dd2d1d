// Runs every thread of a benchmark program on one CPU for the length of a scope.
//
// A round trip between two threads costs very different times depending on where the scheduler
// puts the peer: on the caller's CPU it is the CPU work of both sides and two thread switches; on
// another one it adds a cross-CPU wake-up whose cost depends on what else runs there. A baseline
// measured one way and the code under test the other measures scheduling, not the code. Inside a
// OneCpu scope both sides of every exchange, the benchmark's own threads and those of the code
// under test (created before or inside the scope), share the first CPU the program may use, so a
// ratio compares CPU work only. Pick the CPUs from outside with taskset.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdlib>

namespace benchpin {

// Gives every thread of this process the affinity `set`; threads created later inherit it from
// their creator.
inline void SetProcessAffinity(const cpu_set_t& set) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    ::sched_setaffinity(static_cast<pid_t>(std::atoi(entry->d_name)), sizeof set, &set);
  }
  ::closedir(tasks);
}

class OneCpu {
 public:
  OneCpu() {
    CPU_ZERO(&saved_);
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        cpu_ = cpu;
        break;
      }
    }
    SetProcessAffinity(one);
  }
  ~OneCpu() { SetProcessAffinity(saved_); }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

  int cpu() const { return cpu_; }

 private:
  cpu_set_t saved_;
  int cpu_ = -1;
};

}  // namespace benchpin

// What every part of the simulated layer shares: the error list and the "fail the n-th call"
// counters. Each part keeps its own state under its own lock; the parts never call one another while
// holding it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "VqhoskSim.h"
#include "vqembcanzynqk/vqhosk.h"

namespace vqhosk_sim {

void ReportError(const std::string& text);

// Fails exactly the n-th call counted after Arm(n).
class FailCounter {
 public:
  FailCounter();
  // True while an armed failure has not happened yet.
  bool Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return remaining_ != 0;
  }
  void Arm(uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    remaining_ = n;
  }
  // Counts one call; true when that call must fail.
  bool Fails() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (remaining_ == 0) return false;
    return --remaining_ == 0;
  }

 private:
  std::mutex mutex_;
  uint32_t remaining_ = 0;
};

// Resets of the individual parts, run by Reset().
void ResetMemory();
void ResetRegistry();
void ResetBus();
void ResetUserSpace();
void ResetLocks();
void ResetEvents();
void ResetText();
void ResetClient();

// A user mapping under construction: what the layer hands the driver's map callback.
struct SimUserMap {
  uint32_t size;
  uint32_t address;
  uint32_t access;
  std::vector<PhysicalMapCall> physicalCalls;
  std::vector<PageListMapCall> pageListCalls;
};

// Reserves / gives back a range of the simulated user address space for a mapping.
uint32_t ReserveUserRange(uint32_t size);
void ReleaseUserRange(uint32_t address);

// Internal to the client: the context an interface was registered with, and the loaded driver.
bool InterfaceOpenContext(nVQHOSK_tInterfaceHandle handle, void** context);
nVQHOSK100_tDriver* RegisteredDriver();

}  // namespace vqhosk_sim

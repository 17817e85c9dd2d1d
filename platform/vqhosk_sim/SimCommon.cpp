/*
 * Collects the errors the simulated parts report, lists the counters that inject failures, and
 * resets the whole layer.
 */
#include "SimCommon.h"

#include <vector>

#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

std::mutex gErrorMutex;
std::vector<std::string> gErrors;

// Counters in other files register during static initialisation, whose order across files is not
// fixed, so the list is created on first use.
std::vector<FailCounter*>& Counters() {
  static std::vector<FailCounter*> counters;
  return counters;
}

}  // namespace

FailCounter::FailCounter() { Counters().push_back(this); }

bool InjectionPending() {
  for (FailCounter* counter : Counters()) {
    if (counter->Pending()) return true;
  }
  return false;
}

void ReportError(const std::string& text) {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  gErrors.push_back(text);
}

std::vector<std::string> Errors() {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  return gErrors;
}

void ClearErrors() {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  gErrors.clear();
}

void Reset() {
  ResetClient();
  ResetRegistry();
  ResetMemory();
  ResetBus();
  ResetUserSpace();
  ResetLocks();
  ResetEvents();
  ResetText();
  // Cleared last, so errors reported during the resets are dropped too.
  ClearErrors();
}

}  // namespace vqhosk_sim

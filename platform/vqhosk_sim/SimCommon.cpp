#include "SimCommon.h"

#include <vector>

#include "VqhoskSim.h"

namespace vqhosk_sim {
namespace {

std::mutex gErrorMutex;
std::vector<std::string> gErrors;

}  // namespace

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
  ClearErrors();
}

}  // namespace vqhosk_sim

// Placeholder: no lights are driven yet.
#include "StatusIndicator.h"

StatusIndicator* StatusIndicator::instance_ = nullptr;

StatusIndicator* StatusIndicator::getInstance() {
  if (instance_ == nullptr) instance_ = new StatusIndicator();
  return instance_;
}

bool StatusIndicator::hasInstance() { return instance_ != nullptr; }

StatusIndicator::~StatusIndicator() { instance_ = nullptr; }

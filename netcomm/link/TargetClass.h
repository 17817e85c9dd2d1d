// The controller's target class, decided once at start-up (from the product table) before any daemon
// thread starts, and only read afterwards: the RPC operation getTargetClass and the usage report read
// it.
#pragma once

#include <cstdint>

namespace nLoadOut {

// The current target class; 0 until start-up found the product ID in its table.
int32_t getTargetClass();
void setTargetClass(int32_t targetClass);

}  // namespace nLoadOut

// The clocks of the controller's two CAN controllers, switched on once when the driver starts.
#pragma once

#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace nVQEMBCANZYNQK000 {

// System-level control registers (offsets as the chip maker publishes them).
constexpr u64 kControlBlockPhysical = 0xF8000000u;
constexpr u32 kControlBlockLength = 0x10000u;
constexpr u32 kUnlockRegister = 0x008;
constexpr u32 kLockStatusRegister = 0x00C;
constexpr u32 kPeripheralClockRegister = 0x12C;
constexpr u32 kCanReferenceClockRegister = 0x15C;
constexpr u32 kUnlockKey = 0xDF0D;

// Unlocks the control block when it is locked (and leaves it unlocked), enables both CAN controllers'
// clocks and sets their reference clock: source 0, divisors 25 and 5, both clocks active. Nothing
// when the status holds a failure; -52000 when the block cannot be mapped.
void InitializeCanClocks(nVQTESSAS100::tStatus& status);
// The matching step at clean-up: the clocks stay on.
void TeardownCanClocks();

}  // namespace nVQEMBCANZYNQK000

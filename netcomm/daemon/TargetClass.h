// The controller's target class, decided once at start-up from the product ID that the
// system-information library reports.
//
// The RPC operation getTargetClass and the usage report read it. It is written once by
// DetermineTargetClass before any daemon thread starts and only read afterwards.
#pragma once

#include <cstdint>

namespace nLoadOut {

// The current target class; 0 until DetermineTargetClass found the product ID in its table.
int32_t getTargetClass();

// The class of a product ID from the product table, 0 when the ID is not in it.
int32_t TargetClassForProductId(uint16_t productId);

}  // namespace nLoadOut

// Asks libvq_emb for the product ID and stores its class. An ID that is not in the table prints
// "ERROR: Unknown ProductID: 0x%04X" and leaves the class as it was (0).
void DetermineTargetClass();

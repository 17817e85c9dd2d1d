// The product table: the controller's target class from the product ID that the system-information
// library reports.
#pragma once

#include <cstdint>

namespace nLoadOut {

// The class of a product ID from the product table, 0 when the ID is not in it.
int32_t TargetClassForProductId(uint16_t productId);

}  // namespace nLoadOut

// Asks libvq_emb for the product ID and stores its class (nLoadOut::setTargetClass). An ID that is not
// in the table prints "ERROR: Unknown ProductID: 0x%04X" and leaves the class as it was (0).
void DetermineTargetClass();

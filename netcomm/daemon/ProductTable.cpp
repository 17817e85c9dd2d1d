#include "netcomm/daemon/ProductTable.h"

#include <cstdio>

#include "netcomm/link/TargetClass.h"
#include "vq_emb.h"

namespace {

struct ProductRow {
  uint16_t productId;
  int32_t targetClass;
};

// One row per controller model, searched from the top: three models of class 0x10, three of 0x20,
// then one each of 0x30, 0x40 and 0x50.
constexpr ProductRow kProductTable[] = {
    {0x7A10, 0x10}, {0x7A11, 0x10}, {0x7A12, 0x10}, {0x7A13, 0x20}, {0x7A14, 0x20},
    {0x7A15, 0x20}, {0x7A20, 0x30}, {0x7A30, 0x40}, {0x7A40, 0x50},
};

}  // namespace

namespace nLoadOut {

int32_t TargetClassForProductId(uint16_t productId) {
  for (const ProductRow& row : kProductTable) {
    if (row.productId == productId) return row.targetClass;
  }
  return 0;
}

}  // namespace nLoadOut

void DetermineTargetClass() {
  uint8_t reserved = 0;
  uint16_t productId = GetTargetID(&reserved);
  int32_t targetClass = nLoadOut::TargetClassForProductId(productId);
  if (targetClass == 0) {
    std::printf("ERROR: Unknown ProductID: 0x%04X\n", productId);
    return;
  }
  nLoadOut::setTargetClass(targetClass);
}

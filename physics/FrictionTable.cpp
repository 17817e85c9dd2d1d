/*
 * Keeps one square friction table, stored row by row. A replacement is copied before the ODE lock
 * is taken, then pointer and size change together under it; Friction takes no lock itself and
 * relies on its caller's.
 */
#include "physics/FrictionTable.h"

#include <cstring>
#include <memory>

#include "physics/OdeLock.h"
#include "physics/Status.h"

namespace fbode {

namespace {

std::unique_ptr<float[]> gFrictionTable;
int32_t gFrictionTableSize = 0;

}  // namespace

int32_t ReplaceFrictionTable(const EnvHandle* table) {
  if (table == nullptr || *table == nullptr || BlockOf(*table) == nullptr) return kNullArgument;
  const uint8_t* block = BlockOf(*table);
  int32_t rows, columns;
  std::memcpy(&rows, block, 4);
  std::memcpy(&columns, block + 4, 4);
  if (rows != columns) return kNotSquare;
  const size_t n = rows > 0 ? static_cast<size_t>(rows) : 0;
  // Zero or negative dimensions give n = 0: one unused element is allocated, and every lookup then
  // returns 1.0.
  std::unique_ptr<float[]> copy(new float[n * n > 0 ? n * n : 1]);
  std::memcpy(copy.get(), block + 8, n * n * sizeof(float));
  OdeLock lock;
  gFrictionTable = std::move(copy);
  gFrictionTableSize = static_cast<int32_t>(n);
  return OdeStatus();
}

double Friction(int material1, int material2) {
  if (material1 < 0 || material2 < 0 || material1 >= gFrictionTableSize || material2 >= gFrictionTableSize) {
    return 1.0;
  }
  // With size 3, materials (1, 2) read entry 5 but (2, 1) read entry 7, so order matters unless
  // the table is symmetric.
  return gFrictionTable[static_cast<size_t>(material1) * gFrictionTableSize + material2];
}

int32_t FrictionTableSize() { return gFrictionTableSize; }

}  // namespace fbode

// The material friction table: an n x n block of float32 Coulomb coefficients, row after row; entry
// [m1][m2] serves a contact between a geometry of material m1 (the pair's first) and one of material
// m2. Shared by all worlds, replaced whole, never made symmetric. Guarded by the ODE lock.
#pragma once

#include <cstdint>

#include "physics/EnvMemory.h"

namespace fbode {

// newFrictionCoefficients: copies a square float32 Array2DHandle into a new table. kNullArgument for
// a null pointer, handle or block; kNotSquare when rows != columns, keeping the old table.
int32_t ReplaceFrictionTable(const EnvHandle* table);

// mu for a pair of materials. Without a table, or for a material outside it, 1.0.
double Friction(int material1, int material2);

// The table's size n (0 before the first table).
int32_t FrictionTableSize();

}  // namespace fbode

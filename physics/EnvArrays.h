// The environment's float32 arrays as the physics exports exchange them, and the four conversions
// between them and ODE's double vectors and 3x3 matrices.
//
// An array travels as a pointer to the caller's handle variable. A handle points to a master
// pointer, which points to the relocatable block: for a vector an int32 count followed by float32
// elements at offset 4, for a matrix int32 rows, int32 columns and the elements row after row at
// offset 8. The layouts are the same in both of the environment's layout profiles.
//
// Readers trust the counts, as the environment guarantees them; they read only the leading elements
// they need. Writers size the handle through the run-time's memory manager (DSSetHSzClr, or
// DSNewHClr for a zero variable) and read the master pointer again after sizing, so they must run
// without the ODE lock held.
#pragma once

#include <cstdint>

#include "physics/EnvMemory.h"

namespace fbode {

// Reads n elements of *var, widened to double. kNullArgument for a null pointer, handle, block or
// destination; kShortArray when the count is below n; else gODEStatus.
int32_t ArrayToVector(const EnvHandle* var, double* dst, int32_t n);

// Writes n elements, narrowed to float32, with the count n. Sizes the handle to 4n + 8 bytes.
// kNullArgument for a null source or pointer, when the handle is left without a block, or when the
// resize failed (nothing is written then); else gODEStatus.
int32_t VectorToArray(const double* src, EnvHandle* var, int32_t n);

// Reads the top-left 3x3 block of a matrix of at least 3 rows and 3 columns into ODE's three rows
// of four doubles (the fourth of each 0). kShortArray when a dimension is below 3.
int32_t ArrayToMatrix3(const EnvHandle* var, double* dst12);

// Writes ODE's 3x4 matrix as a 3x3 float32 array (48-byte block).
int32_t Matrix3ToArray(const double* src12, EnvHandle* var);

// Sizes *var to bytes (creating it when zero) and returns its block; null when it has none or the
// resize failed.
// Used by the writers above and by the exports that write two-dimensional results.
uint8_t* SizeOutputHandle(EnvHandle* var, size_t bytes);

}  // namespace fbode

/*
 * Converts between float32 array blocks and ODE's doubles. Values pass through memcpy, so a block
 * needs no particular alignment. Writers size the handle first and use only the block pointer
 * obtained afterwards, since resizing may move the block.
 */
#include "physics/EnvArrays.h"

#include <cstring>

#include "physics/Status.h"

namespace fbode {

namespace {

int32_t ReadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void WriteInt32(uint8_t* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

double ReadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void WriteFloat(uint8_t* p, double v) {
  const float f = static_cast<float>(v);
  std::memcpy(p, &f, sizeof f);
}

// Folds a null variable and a zero handle into a null block, so readers need a single check.
const uint8_t* InputBlock(const EnvHandle* var) {
  if (var == nullptr || *var == nullptr) return nullptr;
  return BlockOf(*var);
}

}  // namespace

uint8_t* SizeOutputHandle(EnvHandle* var, size_t bytes) {
  if (*var != nullptr) {
    // A failed resize leaves the old, smaller block: writing the result would run past it.
    if (ResizeHandleClear(*var, bytes) != 0) return nullptr;
  } else {
    *var = NewHandleClear(bytes);
  }
  return *var == nullptr ? nullptr : BlockOf(*var);
}

int32_t ArrayToVector(const EnvHandle* var, double* dst, int32_t n) {
  const uint8_t* block = InputBlock(var);
  if (block == nullptr || dst == nullptr) return kNullArgument;
  // Longer arrays pass and their extra elements are ignored: n = 3 reads bytes 4 to 15.
  if (ReadInt32(block) < n) return kShortArray;
  for (int32_t i = 0; i < n; ++i) dst[i] = ReadFloat(block + 4 + 4 * i);
  return OdeStatus();
}

int32_t VectorToArray(const double* src, EnvHandle* var, int32_t n) {
  if (src == nullptr || var == nullptr) return kNullArgument;
  // For n = 3 this is 20 bytes: 4 for the count, 12 for the elements and 4 left unused.
  uint8_t* block = SizeOutputHandle(var, 4 * static_cast<size_t>(n) + 8);
  if (block == nullptr) return kNullArgument;
  for (int32_t i = 0; i < n; ++i) WriteFloat(block + 4 + 4 * i, src[i]);
  WriteInt32(block, n);
  return OdeStatus();
}

int32_t ArrayToMatrix3(const EnvHandle* var, double* dst12) {
  const uint8_t* block = InputBlock(var);
  if (block == nullptr || dst12 == nullptr) return kNullArgument;
  const int32_t rows = ReadInt32(block);
  const int32_t columns = ReadInt32(block + 4);
  if (rows < 3 || columns < 3) return kShortArray;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The stride is the array's own column count, not 3: with 5 columns, element (1, 2) has
      // index 7, lies at byte 36 and goes to dst12[6].
      const size_t index = static_cast<size_t>(i) * static_cast<size_t>(columns) + j;
      dst12[4 * i + j] = ReadFloat(block + 8 + 4 * index);
    }
    dst12[4 * i + 3] = 0;
  }
  return OdeStatus();
}

int32_t Matrix3ToArray(const double* src12, EnvHandle* var) {
  if (src12 == nullptr || var == nullptr) return kNullArgument;
  uint8_t* block = SizeOutputHandle(var, 48);
  if (block == nullptr) return kNullArgument;
  for (int i = 0; i < 3; ++i) {
    // The source's fourth column is skipped: element (2, 2) comes from src12[10] and goes to byte
    // 40, ending at 44 of the 48 bytes.
    for (int j = 0; j < 3; ++j) WriteFloat(block + 8 + 4 * (3 * i + j), src12[4 * i + j]);
  }
  WriteInt32(block, 3);
  WriteInt32(block + 4, 3);
  return OdeStatus();
}

}  // namespace fbode

// The physics library's conversions between the environment's float32 arrays and ODE's vectors and
// 3x3 matrices, on random handles and counts. Input blocks hold exactly what their counts promise,
// so ASan catches any read past them; output handles start at random sizes and resizes fail at
// random, so it also catches a write past a block that a failed resize left small.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/EnvArrays.h"
#include "physics/Status.h"

namespace {

bool gFailNextResize = false;

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int32_t Small(int32_t range) { return static_cast<int32_t>(Byte() % range) - 2; }  // may be negative
};

// A handle of exactly `bytes` bytes (the master pointer and the block from malloc).
fbode::EnvHandle NewHandle(size_t bytes) {
  auto h = static_cast<fbode::EnvHandle>(std::malloc(sizeof(uint8_t*)));
  *h = static_cast<uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
  return h;
}

void FreeHandle(fbode::EnvHandle h) {
  if (h == nullptr) return;
  std::free(*h);
  std::free(h);
}

}  // namespace

namespace fbode {

EnvHandle NewHandleClear(size_t bytes) { return gFailNextResize ? nullptr : NewHandle(bytes); }

int32_t ResizeHandleClear(EnvHandle h, size_t bytes) {
  if (gFailNextResize) return 2;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
  std::free(*h);  // contents are not kept: the writers write everything they report
  *h = block;
  return 0;
}

}  // namespace fbode

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const int op = in.Byte() % 4;
  const int32_t n = in.Byte() % 12;
  gFailNextResize = in.Byte() % 4 == 0;
  double values[16] = {};
  if (op == 0 || op == 2) {
    // An input array: a vector of `count` elements, or a matrix of rows x columns.
    const int32_t rows = in.Small(12), columns = in.Small(12);
    const int32_t count = op == 0 ? rows : (rows > 0 && columns > 0 ? rows * columns : 0);
    const size_t header = op == 0 ? 4 : 8;
    fbode::EnvHandle h = NewHandle(header + 4 * static_cast<size_t>(count > 0 ? count : 0));
    std::memcpy(*h, &rows, 4);
    if (op == 2) std::memcpy(*h + 4, &columns, 4);
    for (int32_t k = 0; k < count; ++k) {
      const float f = static_cast<float>(in.Byte());
      std::memcpy(*h + header + 4 * k, &f, 4);
    }
    if (op == 0) {
      (void)fbode::ArrayToVector(&h, values, n);
    } else {
      (void)fbode::ArrayToMatrix3(&h, values);
    }
    FreeHandle(h);
  } else {
    // An output array: a zero variable, or a handle of a random size to be resized.
    fbode::EnvHandle h = in.Byte() % 2 == 0 ? nullptr : NewHandle(in.Byte() % 64);
    if (op == 1) {
      (void)fbode::VectorToArray(values, &h, n);
    } else {
      (void)fbode::Matrix3ToArray(values, &h);
    }
    FreeHandle(h);
  }
  return 0;
}

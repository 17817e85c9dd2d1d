// The physics library's conversions between the environment's float32 arrays and ODE's vectors and
// 3x3 matrices, on random handles and counts. Input blocks hold exactly what their counts promise,
// so ASan catches any read past them; output handles start at random sizes and resizes fail at
// random, so it also catches a write past a block that a failed resize left small. Beyond memory
// errors, every call's status and the elements it read or wrote are checked against what the input
// put there, with null arguments and a pending ODE error drawn from the input too.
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

namespace {

// What a conversion must leave: the status it returns on each path and, on success, exactly the
// elements the harness put in or asked for. Each input picks one of the null arguments the exports
// may pass on, and whether an ODE error is pending (successes then answer kOdeError).
enum Missing { kNothing, kPointer, kHandle, kBlock, kOther, kMissingKinds };

float ElementOf(uint8_t byte) { return static_cast<float>(byte) * 0.25f - 8.0f; }

void Check(bool ok) {
  if (!ok) std::abort();
}

int32_t ReadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

float ReadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const int op = in.Byte() % 4;
  const int32_t n = in.Small(16);  // -2 to 13
  gFailNextResize = in.Byte() % 4 == 0;
  const uint8_t flags = in.Byte();
  const Missing missing = static_cast<Missing>(flags % kMissingKinds);
  const bool pending = (flags / kMissingKinds) % 4 == 0;
  fbode::gODEStatus.store(pending ? fbode::kOdeError : fbode::kOk);
  const int32_t success = pending ? fbode::kOdeError : fbode::kOk;
  double values[16];
  for (int k = 0; k < 16; ++k) values[k] = ElementOf(in.Byte());
  if (op == 0 || op == 2) {
    // An input array: a vector of `count` elements, or a matrix of rows x columns.
    const int32_t rows = in.Small(12), columns = in.Small(12);
    const int32_t count = op == 0 ? rows : (rows > 0 && columns > 0 ? rows * columns : 0);
    const size_t header = op == 0 ? 4 : 8;
    fbode::EnvHandle h = NewHandle(header + 4 * static_cast<size_t>(count > 0 ? count : 0));
    std::memcpy(*h, &rows, 4);
    if (op == 2) std::memcpy(*h + 4, &columns, 4);
    for (int32_t k = 0; k < count; ++k) {
      const float f = ElementOf(in.Byte());
      std::memcpy(*h + header + 4 * k, &f, 4);
    }
    uint8_t* block = *h;
    if (missing == kBlock) *h = nullptr;
    fbode::EnvHandle* var = missing == kPointer ? nullptr : &h;
    fbode::EnvHandle none = nullptr;
    if (missing == kHandle) var = &none;
    double out[16];
    for (double& v : out) v = -1234.5;
    double* dst = missing == kOther ? nullptr : out;
    if (op == 0) {
      const int32_t status = fbode::ArrayToVector(var, dst, n);
      if (missing != kNothing) {
        Check(status == fbode::kNullArgument);
      } else if (rows < n) {
        Check(status == fbode::kShortArray);
      } else {
        Check(status == success);
        for (int32_t k = 0; k < 16; ++k) {
          Check(out[k] == (k < n ? ReadFloat(block + 4 + 4 * k) : -1234.5));
        }
      }
    } else {
      const int32_t status = fbode::ArrayToMatrix3(var, dst);
      if (missing != kNothing) {
        Check(status == fbode::kNullArgument);
      } else if (rows < 3 || columns < 3) {
        Check(status == fbode::kShortArray);
      } else {
        Check(status == success);
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) Check(out[4 * i + j] == ReadFloat(block + 8 + 4 * (i * columns + j)));
          Check(out[4 * i + 3] == 0);
        }
      }
    }
    *h = block;
    FreeHandle(h);
  } else {
    // An output array: a zero variable, or a handle of a random size to be resized.
    fbode::EnvHandle h = in.Byte() % 2 == 0 ? nullptr : NewHandle(in.Byte() % 64);
    const bool created = h == nullptr;
    fbode::EnvHandle* var = missing == kPointer || missing == kHandle ? nullptr : &h;
    const double* src = missing == kOther ? nullptr : values;
    // The writers are called with the counts of their callers, never below zero.
    const int32_t written = op == 1 ? (n > 0 ? n : 0) : 9;
    const int32_t status = op == 1 ? fbode::VectorToArray(src, var, written) : fbode::Matrix3ToArray(src, var);
    if (var == nullptr || src == nullptr) {
      Check(status == fbode::kNullArgument);
    } else if (gFailNextResize) {
      Check(status == fbode::kNullArgument);
      Check(created ? h == nullptr : true);
    } else {
      Check(status == success);
      const uint8_t* block = *h;
      if (op == 1) {
        Check(ReadInt32(block) == written);
        for (int32_t k = 0; k < written; ++k) Check(ReadFloat(block + 4 + 4 * k) == static_cast<float>(values[k]));
      } else {
        Check(ReadInt32(block) == 3 && ReadInt32(block + 4) == 3);
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) Check(ReadFloat(block + 8 + 4 * (3 * i + j)) == static_cast<float>(values[4 * i + j]));
        }
      }
    }
    FreeHandle(h);
  }
  return 0;
}

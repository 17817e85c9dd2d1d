// Shared checks of the flattened-form fuzz targets: reading arbitrary bytes must either succeed,
// with the cursor inside the input and a value that flattens and reads back to itself, or throw
// one of the library's exceptions with the object and the cursor exactly as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vq/zel/FlattenString.h"
#include "vq/zel/Flattening.h"
#include "vq/zel/Vector.h"

namespace fuzzcheck {

template <class C, class T, class W, class Tr>
bool Same(const vq::zel::StringBase<C, T, W, Tr>& a, const vq::zel::StringBase<C, T, W, Tr>& b) {
  return a.Length() == b.Length() && std::memcmp(a.Data(), b.Data(), a.Length() * sizeof(C)) == 0;
}
template <class T>
bool Same(const vq::zel::Vector<T>& a, const vq::zel::Vector<T>& b) {
  if (a.Size() != b.Size()) return false;
  for (uint32_t i = 0; i < a.Size(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}

template <class T>
const void* Storage(const T& value) {
  return value.Begin();
}

// Reads data into a copy of original and checks the outcome as described above. When
// canonicalBytes is set, a successful read must have consumed exactly what flattening the value
// writes.
template <class T>
void CheckUnflatten(const uint8_t* data, size_t size, const T& original, bool canonicalBytes) {
  namespace fl = vq::zel::flattening;
  T value(original);
  const void* storage = Storage(value);
  const uint8_t* cursor = data;
  try {
    fl::Read(value, cursor, data + size);
  } catch (const vq::zel::exception::Exception&) {
    if (cursor != data || Storage(value) != storage || !Same(value, original)) std::abort();
    return;
  }
  if (cursor < data || cursor > data + size) std::abort();

  std::vector<uint8_t> again(fl::SizeOf(value));
  uint8_t* out = again.data();
  fl::Write(value, out, again.data() + again.size());
  if (out != again.data() + again.size()) std::abort();
  if (canonicalBytes && (again.size() != static_cast<size_t>(cursor - data) ||
                         std::memcmp(again.data(), data, again.size()) != 0)) {
    std::abort();
  }
  T back(original);
  const uint8_t* in = again.data();
  fl::Read(back, in, again.data() + again.size());
  if (in != again.data() + again.size() || !Same(back, value)) std::abort();
}

}  // namespace fuzzcheck

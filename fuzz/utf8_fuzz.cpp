// Fuzzes the UTF-8 decoders: no crash, no leak, no read past the input; every decoder agrees on
// what is valid; valid input re-encodes to the same bytes; a failed conversion leaves the target
// string unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "vq/zel/StringBase.h"
#include "vq/zel/TextCompare.h"
#include "vq/zel/Utf8Codec.h"

namespace {

using namespace vq::zel;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every decoder on [first, last); returns whether the text is valid UTF-8.
bool DecodeAll(const Utf8Char* first, const Utf8Char* last) {
  const uint32_t bytes = static_cast<uint32_t>(last - first);
  bool valid = true;
  uint32_t count = 0;
  try {
    count = Utf8CharCount(first, last);
  } catch (const exception::InvalidSequence&) {
    valid = false;
  }

  // One character at a time must agree with the counting pass.
  uint32_t steps = 0;
  bool stepValid = true;
  try {
    for (const Utf8Char* p = first; p < last; ++steps) {
      uint32_t cp;
      const Utf8Char* next = Utf8NextChar(p, last, &cp);
      Check(next > p && next <= last);
      p = next;
    }
  } catch (const exception::InvalidSequence&) {
    stepValid = false;
  }
  Check(stepValid == valid);

  try {
    auto wide = Utf8ToWide(first, bytes);
    Check(valid);
    Check(std::wcslen(wide.get()) <= count);
    // Valid input decodes to count characters and re-encodes to the same bytes.
    auto back = WideToUtf8(wide.get(), wide.get() + count);
    Check((bytes == 0 || std::memcmp(back.get(), first, bytes) == 0) && back[bytes] == 0);
    Check(Utf8ByteCount(wide.get(), wide.get() + count) == bytes);
    Check(Utf8CharCountBound(first, last) == count);
    Check(steps == count);
    Check(CompareUtf8(first, last, first, last) == 0);
  } catch (const exception::InvalidSequence&) {
    Check(!valid);
  }

  // A short output buffer: either the exact decode or a clean failure.
  std::vector<wchar_t> out(bytes / 2 + 1);
  try {
    const uint32_t n = Utf8ToWideBuffer(first, last, out.data(), out.data() + out.size());
    Check(valid && n == count);
  } catch (const exception::InvalidSequence&) {
    Check(!valid);
  } catch (const exception::BufferOverflow&) {
    Check(valid && count > out.size());
  }
  return valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<Utf8Char> input(data, data + size);
  const Utf8Char* first = input.data();
  const Utf8Char* last = first + size;
  const bool valid = DecodeAll(first, last);

  // Conversions into a string: on failure the target keeps its text, length and NUL.
  const Utf8String utf8(first, static_cast<uint32_t>(size));
  WideString target(L"sentinel");
  target.Reserve(64);
  try {
    target.Append(utf8);
    Check(valid);
  } catch (const exception::InvalidSequence&) {
    Check(!valid);
    Check(target.Length() == 8 && std::wcscmp(target.Data(), L"sentinel") == 0);
  }
  WideString assigned(L"before");
  try {
    assigned = utf8;
    Check(valid);
  } catch (const exception::InvalidSequence&) {
    Check(!valid);
    Check(assigned.Length() == 6 && std::wcscmp(assigned.Data(), L"before") == 0);
  }
  return 0;
}

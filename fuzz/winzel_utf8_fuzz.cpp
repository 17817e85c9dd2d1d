// Fuzzes the Windows build's BMP-only UTF-8 decoder: no crash, no leak, no read past the input;
// the array and buffer forms and the string class agree on what is valid; valid input decodes to
// one unit per lead byte and re-encodes to the same bytes; a short buffer is reported, never
// overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "discovery/winzel/Utf16Codec.h"
#include "discovery/winzel/WinStrings.h"

namespace {

using vq::zel::Utf8Char;
namespace ex = vq::zel::exception;
namespace win = vq::zel::win;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // An exact-size copy, so that a read past the end is caught.
  std::vector<Utf8Char> input(data, data + size);
  const Utf8Char* first = input.data();
  const Utf8Char* last = first + size;

  bool valid = true;
  std::unique_ptr<win::WideChar[]> decoded;
  try {
    decoded = win::Utf8ToWide(first, static_cast<uint32_t>(size));
  } catch (const ex::InvalidSequence&) {
    valid = false;
  }

  bool stringValid = true;
  try {
    const win::Utf8String utf8(first, static_cast<uint32_t>(size));
    const win::WideString wide(utf8);
    if (valid) {
      Check(wide.Length() == vq::zel::Utf8CharCountBound(first, last));
      Check(std::memcmp(wide.Data(), decoded.get(), wide.Length() * 2) == 0);
      Check(decoded[wide.Length()] == 0);
    }
  } catch (const ex::InvalidSequence&) {
    stringValid = false;
  }
  Check(valid == stringValid);
  if (!valid) return 0;

  const uint32_t units = vq::zel::Utf8CharCountBound(first, last);
  // Every unit on its own encodes back to exactly the input.
  auto encoded = win::WideToUtf8(decoded.get(), decoded.get() + units);
  Check(win::Utf8ByteCount(decoded.get(), decoded.get() + units) == size);
  Check((size == 0 || std::memcmp(encoded.get(), first, size) == 0) && encoded[size] == 0);

  // A buffer one unit short is reported as such.
  if (units > 0) {
    std::vector<win::WideChar> buffer(units);
    bool overflow = false;
    try {
      win::Utf8ToWideBuffer(first, last, buffer.data(), buffer.data() + (units - 1));
    } catch (const ex::BufferOverflow&) {
      overflow = true;
    }
    Check(overflow);
  }
  return 0;
}

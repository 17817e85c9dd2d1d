// Fuzzes the Windows build's StringToInteger on UTF-16 text: only UnableToConvert ever leaves it;
// a strict read that succeeds agrees with the lenient one; the digits IntegerToString writes read
// back strictly as the same value.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "discovery/winzel/IntegerText.h"

namespace {

namespace ex = vq::zel::exception;
namespace win = vq::zel::win;

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void Both(const win::WideString& text, uint32_t radix) {
  bool strictOk = true, lenientOk = true;
  T strict = 0, lenient = 0;
  try {
    strict = win::StringToInteger<T>(text, radix);
  } catch (const ex::UnableToConvert&) {
    strictOk = false;
  }
  try {
    lenient = win::StringToIntegerLenient<T>(text, radix);
  } catch (const ex::UnableToConvert&) {
    lenientOk = false;
  }
  if (strictOk) Check(lenientOk && strict == lenient);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const uint32_t radix = data[0] % 40;  // includes the radices that are refused
  const uint8_t form = data[1];
  std::vector<char16_t> units;
  for (size_t i = 2; i + 1 < size; i += 2) {
    // Mostly digits, signs, blanks and letters; sometimes any unit.
    const uint16_t u = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
    units.push_back((form & 1) != 0 ? static_cast<char16_t>(u) : static_cast<char16_t>(u % 128));
  }
  const win::WideString text(units.data(), static_cast<uint32_t>(units.size()));
  Both<int8_t>(text, radix);
  Both<uint16_t>(text, radix);
  Both<int32_t>(text, radix);
  Both<uint32_t>(text, radix);
  Both<int64_t>(text, radix);
  Both<uint64_t>(text, radix);
  try {
    (void)win::StringToSignedDecimal(text);
  } catch (const ex::UnableToConvert&) {
  }

  if (radix >= 2 && radix <= 36 && size >= 6) {
    const uint32_t value = static_cast<uint32_t>(data[2]) | (static_cast<uint32_t>(data[3]) << 8) |
                           (static_cast<uint32_t>(data[4]) << 16) |
                           (static_cast<uint32_t>(data[5]) << 24);
    win::WideString digits;
    win::IntegerToString(value, radix, digits);
    Check(win::StringToInteger<uint32_t>(digits, radix) == value);
    win::IntegerToString(static_cast<uint16_t>(value), radix, digits);
    Check(win::StringToInteger<uint16_t>(digits, radix) == static_cast<uint16_t>(value));
  }
  return 0;
}

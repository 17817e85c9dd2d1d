// StringToInteger over arbitrary text: every width and signedness, narrow and wide, strict and
// lenient, radix 0 to 39 (the invalid ones included). The first byte picks the form, the second the
// radix; the rest is the text (wide: bytes, or 32-bit units when the form says so, to reach
// characters outside ASCII). Only UnableToConvert may come out, and a value that the strict form
// accepts must come back unchanged through IntegerToString and a second strict reading. Where the
// strict form and std::from_chars read the same grammar (narrow text, unsigned types, no sign and
// no "0x" prefix), both must agree on the value and on refusing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <string>
#include <type_traits>

#include "vq/zel/IntegerToString.h"
#include "vq/zel/StringToInteger.h"

namespace {

using vq::zel::StringToInteger;
using vq::zel::StringToIntegerLenient;

// True when the strict form and std::from_chars read [first, last) by the same rules.
template <class T, class Char>
bool SameGrammarAsFromChars(const Char* first, const Char* last, uint32_t radix) {
  if (!std::is_same<Char, char>::value || std::is_signed<T>::value) return false;
  if (radix < 2 || radix > 36 || first == last || *first == '+' || *first == '-') return false;
  const bool hexPrefix =
      radix == 16 && last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
  return !hexPrefix;
}

template <class T, class Char>
void Check(const Char* first, const Char* last, uint32_t radix, bool strict) {
  T value;
  bool refused = false;
  try {
    value = strict ? StringToInteger<T>(first, last, radix) : StringToIntegerLenient<T>(first, last, radix);
  } catch (const vq::zel::exception::UnableToConvert&) {
    refused = true;
  }
  if (strict && SameGrammarAsFromChars<T>(first, last, radix)) {
    T expected{};
    const char* f = reinterpret_cast<const char*>(first);
    const char* l = reinterpret_cast<const char*>(last);
    const auto r = std::from_chars(f, l, expected, static_cast<int>(radix));
    const bool stdRefused = r.ec != std::errc() || r.ptr != l;
    if (refused != stdRefused || (!refused && value != expected)) std::abort();
  }
  if (refused || !strict) return;
  const vq::zel::WideString text = vq::zel::IntegerToString(value, radix);
  if (StringToInteger<T>(text, radix) != value) std::abort();
}

template <class Char>
void CheckAllWidths(unsigned form, const Char* first, const Char* last, uint32_t radix) {
  const bool strict = (form & 1) != 0;
  switch ((form >> 1) & 7) {
    case 0: Check<uint8_t>(first, last, radix, strict); break;
    case 1: Check<int8_t>(first, last, radix, strict); break;
    case 2: Check<uint16_t>(first, last, radix, strict); break;
    case 3: Check<int16_t>(first, last, radix, strict); break;
    case 4: Check<uint32_t>(first, last, radix, strict); break;
    case 5: Check<int32_t>(first, last, radix, strict); break;
    case 6: Check<uint64_t>(first, last, radix, strict); break;
    default: Check<int64_t>(first, last, radix, strict); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned form = data[0];
  const uint32_t radix = data[1] % 40;
  const uint8_t* text = data + 2;
  const size_t n = size - 2;
  if ((form & 0x10) == 0) {
    const char* first = reinterpret_cast<const char*>(text);
    CheckAllWidths(form, first, first + n, radix);
    return 0;
  }
  std::wstring wide;
  if ((form & 0x20) == 0) {
    wide.assign(text, text + n);
  } else {
    for (size_t i = 0; i + 4 <= n; i += 4) {
      uint32_t unit;
      std::memcpy(&unit, text + i, 4);
      wide.push_back(static_cast<wchar_t>(unit));
    }
  }
  CheckAllWidths(form, wide.data(), wide.data() + wide.size(), radix);
  return 0;
}

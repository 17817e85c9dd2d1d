// The Windows build's integer/text conversions run the Linux build's digit formatter and parser
// (vq/zel IntegerToString, StringToInteger) on the UTF-16 text, and record their failures at this
// build's own throw sites.
#include "discovery/winzel/IntegerText.h"

#include <vector>

#include "discovery/winzel/WinThrowSites.h"
#include "vq/zel/IntegerToString.h"
#include "vq/zel/StringToInteger.h"

namespace vq {
namespace zel {
namespace win {
namespace {

using exception::Throw;
using exception::UnableToConvert;

// Moves a failure of the shared code to the site of this build with the same line.
template <size_t N>
[[noreturn]] void Restamp(UnableToConvert& e, const exception::ThrowSite (&sitesOfFile)[N]) {
  for (const auto& site : sitesOfFile) {
    if (site.line == e.GetLine()) e.SetLocation(site);
  }
  throw;
}

constexpr exception::ThrowSite kFormatSites[] = {sites::kIntegerToStringBadRadix,
                                                 sites::kIntegerToStringZeroRadix,
                                                 sites::kIntegerToStringBufferExhausted};
constexpr exception::ThrowSite kParseSites[] = {
    sites::kStringToIntegerBadRadix,         sites::kStringToIntegerMultiplyOverflow,
    sites::kStringToIntegerAddOverflow,      sites::kStringToIntegerNotADigit,
    sites::kStringToIntegerNoDigits,         sites::kStringToIntegerSignedRange};

// kDigits is the work buffer: 16 digits for the 16-bit form, 32 for the 32-bit one.
template <size_t kDigits>
WideString& Format(uint32_t value, uint32_t radix, WideString& text) {
  if (radix == 0) Throw<UnableToConvert>(sites::kIntegerToStringZeroRadix);
  if (radix < 2 || radix > 36) Throw<UnableToConvert>(sites::kIntegerToStringBadRadix);
  wchar_t digits[kDigits];
  const wchar_t* first;
  try {
    first = detail::FormatDigits(value, radix, digits, digits + kDigits);
  } catch (UnableToConvert& e) {
    Restamp(e, kFormatSites);
  }
  WideChar units[kDigits];
  const uint32_t n = static_cast<uint32_t>(digits + kDigits - first);
  for (uint32_t i = 0; i < n; ++i) units[i] = static_cast<WideChar>(first[i]);
  text.Reserve(n);  // the only step that can fail, before the text changes
  text.Clear(false).Append(units, n);
  return text;
}

// Runs parse over the text widened to wchar_t, one character per unit.
template <class T, class Parse>
T ParseWidened(const WideString& text, Parse parse) {
  wchar_t small[64];
  std::vector<wchar_t> large;
  wchar_t* wide = small;
  if (text.Length() > 64) {
    large.resize(text.Length());
    wide = large.data();
  }
  for (uint32_t i = 0; i < text.Length(); ++i) wide[i] = text[i];
  try {
    return parse(wide, wide + text.Length());
  } catch (UnableToConvert& e) {
    Restamp(e, kParseSites);
  }
}

}  // namespace

WideString& IntegerToString(uint16_t value, uint32_t radix, WideString& text) {
  return Format<16>(value, radix, text);
}

WideString& IntegerToString(uint32_t value, uint32_t radix, WideString& text) {
  return Format<32>(value, radix, text);
}

template <class T>
T StringToInteger(const WideString& text, uint32_t radix) {
  return ParseWidened<T>(text, [radix](const wchar_t* first, const wchar_t* last) {
    return zel::StringToInteger<T>(first, last, radix);
  });
}

template <class T>
T StringToIntegerLenient(const WideString& text, uint32_t radix) {
  return ParseWidened<T>(text, [radix](const wchar_t* first, const wchar_t* last) {
    return zel::StringToIntegerLenient<T>(first, last, radix);
  });
}

int32_t StringToSignedDecimal(const WideString& text) {
  return static_cast<int32_t>(StringToIntegerLenient<uint32_t>(text, 10));
}

#define VQ_WIN_INSTANTIATE_PARSE(T)                                  \
  template T StringToInteger<T>(const WideString&, uint32_t);        \
  template T StringToIntegerLenient<T>(const WideString&, uint32_t);
VQ_WIN_INSTANTIATE_PARSE(int8_t)
VQ_WIN_INSTANTIATE_PARSE(uint8_t)
VQ_WIN_INSTANTIATE_PARSE(int16_t)
VQ_WIN_INSTANTIATE_PARSE(uint16_t)
VQ_WIN_INSTANTIATE_PARSE(int32_t)
VQ_WIN_INSTANTIATE_PARSE(uint32_t)
VQ_WIN_INSTANTIATE_PARSE(int64_t)
VQ_WIN_INSTANTIATE_PARSE(uint64_t)
#undef VQ_WIN_INSTANTIATE_PARSE

}  // namespace win
}  // namespace zel
}  // namespace vq

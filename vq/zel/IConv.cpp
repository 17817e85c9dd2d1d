// iconv conversions between a named narrow code set and wchar_t.
#include "vq/zel/IConv.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {
namespace {

// The wide side's code-set name for iconv.
constexpr const char* kWideCodeSet = "wchar_t";

// One open converter, closed on every path.
class Converter {
 public:
  // A failed open throws out of the constructor, so the destructor does not run and iconv_close
  // never gets the invalid handle.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      exception::Throw<exception::InvalidLocale>(sites::kIConvOpen);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts [in, in + inLeft) into [out, out + outLeft) in units of inUnit bytes in and outUnit
  // bytes out. An input unit that cannot be converted becomes one '?' (replacement, outUnit bytes)
  // and is skipped. Returns the output position reached.
  char* Run(char* in, size_t inLeft, size_t inUnit, char* out, size_t outLeft,
            const void* replacement, size_t outUnit) {
    // An iconv call advances in and out and lowers both counts even when it stops early, so a
    // further pass resumes at the unit that stopped it.
    while (inLeft > 0 && outLeft > 0) {
      if (iconv(cd_, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
      if (errno == EINTR) continue;
      // A full output ends the run without an error, so the caller gets the text that fitted. The
      // room test also keeps the memcpy below from writing past the end.
      if (errno == E2BIG || inLeft == 0 || outLeft < outUnit) break;
      // EILSEQ or EINVAL: an input unit that does not convert.
      std::memcpy(out, replacement, outUnit);
      out += outUnit;
      outLeft -= outUnit;
      // A tail shorter than one unit is skipped whole: with 3 bytes left and inUnit 4, skip is 3,
      // which keeps inLeft from wrapping.
      const size_t skip = inUnit < inLeft ? inUnit : inLeft;
      in += skip;
      inLeft -= skip;
    }
    // Return a stateful code set to its initial shift state when there is room for it.
    iconv(cd_, nullptr, nullptr, &out, &outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

// Allots one wide character per input byte, whatever the code set; a null or empty range gives 0.
uint32_t NarrowToWideLength(const char* first, const char* last, const char*) {
  if (first == nullptr || last <= first) return 0;
  const size_t n = static_cast<size_t>(last - first);
  if (n > 0xFFFFFFFFu) exception::Throw<exception::OutOfRange>(sites::kSafeIntegerMultiply);
  return static_cast<uint32_t>(n);
}

// Allots four bytes per wide character, so 10 characters give 40. The count alone may fit 32 bits
// while the product does not: 0x40000000 characters would need 2^32 bytes.
uint32_t WideToNarrowLength(const wchar_t* first, const wchar_t* last, const char*) {
  if (first == nullptr || last <= first) return 0;
  const size_t n = static_cast<size_t>(last - first);
  if (n > 0xFFFFFFFFu) exception::Throw<exception::OutOfRange>(sites::kSafeIntegerMultiply);
  return SafeInteger::Multiply(static_cast<uint32_t>(n), 4);
}

uint32_t IConvNarrowToWideBuffer(const char* first, const char* last, const char* codeSet,
                                 wchar_t* outFirst, wchar_t*& outEnd) {
  // Opened before the range checks, so an unknown code set throws even for empty input.
  Converter converter(kWideCodeSet, codeSet);
  // outEnd carries the capacity limit in and the end of the written text out; with nothing to
  // convert it falls back to outFirst.
  if (first == nullptr || last <= first || outFirst == nullptr || outEnd <= outFirst) {
    outEnd = outFirst;
    return 0;
  }
  static const wchar_t kQuestion = L'?';
  char* out = converter.Run(const_cast<char*>(first), static_cast<size_t>(last - first), 1,
                            reinterpret_cast<char*>(outFirst),
                            static_cast<size_t>(outEnd - outFirst) * sizeof(wchar_t), &kQuestion,
                            sizeof(wchar_t));
  outEnd = reinterpret_cast<wchar_t*>(out);
  return static_cast<uint32_t>(outEnd - outFirst);
}

uint32_t IConvWideToNarrowBuffer(const wchar_t* first, const wchar_t* last, const char* codeSet,
                                 char* outFirst, char*& outEnd) {
  Converter converter(codeSet, kWideCodeSet);
  if (first == nullptr || last <= first || outFirst == nullptr || outEnd <= outFirst) {
    outEnd = outFirst;
    return 0;
  }
  static const char kQuestion = '?';
  outEnd = converter.Run(
      reinterpret_cast<char*>(const_cast<wchar_t*>(first)),
      static_cast<size_t>(last - first) * sizeof(wchar_t), sizeof(wchar_t), outFirst,
      static_cast<size_t>(outEnd - outFirst), &kQuestion, 1);
  return static_cast<uint32_t>(outEnd - outFirst);
}

std::unique_ptr<wchar_t[]> IConvNarrowToWide(const char* first, const char* last,
                                             const char* codeSet, wchar_t** outLast) {
  const uint32_t size = NarrowToWideLength(first, last, codeSet);
  const uint32_t elements = SafeInteger::Add(size, 1);
  // The product is discarded: the line serves as a range check on the byte size allocated next.
  SafeInteger::Multiply(elements, sizeof(wchar_t));
  std::unique_ptr<wchar_t[]> result(new wchar_t[elements]);
  // One element short of the allocation, so the terminator has a place even when the output fills
  // up: 3 input bytes give 4 elements and end at index 3. The conversion then moves end to where
  // the text stops.
  wchar_t* end = result.get() + size;
  IConvNarrowToWideBuffer(first, last, codeSet, result.get(), end);
  *end = L'\0';
  if (outLast != nullptr) *outLast = end;
  return result;
}

std::unique_ptr<wchar_t[]> IConvNarrowToWide(const char* text, uint32_t maxLength,
                                             const char* codeSet, wchar_t** outLast) {
  // Bounds the scan by maxLength, so the text need not be terminated. Null gives an empty range
  // and so an empty terminated string.
  const size_t n = text == nullptr ? 0 : strnlen(text, maxLength);
  return IConvNarrowToWide(text, text + n, codeSet, outLast);
}

std::unique_ptr<char[]> IConvWideToNarrow(const wchar_t* first, const wchar_t* last,
                                          const char* codeSet, char** outLast) {
  const uint32_t size = WideToNarrowLength(first, last, codeSet);
  std::unique_ptr<char[]> result(new char[SafeInteger::Add(size, 1)]);
  char* end = result.get() + size;
  IConvWideToNarrowBuffer(first, last, codeSet, result.get(), end);
  *end = '\0';
  if (outLast != nullptr) *outLast = end;
  return result;
}

std::unique_ptr<char[]> IConvWideToNarrow(const wchar_t* text, const char* codeSet,
                                          char** outLast) {
  // Stops at the first NUL; text with embedded NULs needs the overload that takes a range.
  const size_t n = text == nullptr ? 0 : std::wcslen(text);
  return IConvWideToNarrow(text, text + n, codeSet, outLast);
}

}  // namespace zel
}  // namespace vq

#include "discovery/winzel/AnsiText.h"

namespace vq {
namespace zel {
namespace win {
namespace {

// Looks the code set up, asks for the size, allocates exactly that and converts. One named result
// on every path, so that it is returned without a copy.
template <class String, class Source, class LengthFn, class ConvertFn>
String Convert(const Source* first, const Source* last, const char* codeSetName, LengthFn length,
               ConvertFn convert) {
  const uint32_t codePage = GetCodePageID(codeSetName);
  const bool empty = first == nullptr || last <= first;
  const uint32_t n = empty ? 0 : length(codePage, first, last);
  String text(n, typename String::CharType(0));
  if (!empty) {
    const uint32_t written = convert(codePage, first, last, text.Data(), text.Data() + n);
    if (written < n) text.Resize(written);
  }
  return text;
}

}  // namespace

WideString AnsiToWide(const char* first, const char* last, const char* codeSetName) {
  return Convert<WideString>(first, last, codeSetName, AnsiToWideLength, AnsiToWideBuffer);
}

NarrowString WideToAnsi(const WideChar* first, const WideChar* last, const char* codeSetName) {
  return Convert<NarrowString>(first, last, codeSetName, WideToAnsiLength, WideToAnsiBuffer);
}

}  // namespace win
}  // namespace zel
}  // namespace vq

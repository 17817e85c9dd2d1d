#include "discovery/winzel/AnsiText.h"

namespace vq {
namespace zel {
namespace win {
namespace {

// Looks the code set up, asks for the size, allocates exactly that and converts.
template <class String, class Source, class LengthFn, class ConvertFn>
String Convert(const Source* first, const Source* last, const char* codeSetName, LengthFn length,
               ConvertFn convert) {
  const uint32_t codePage = GetCodePageID(codeSetName);
  if (first == nullptr || last <= first) return String();
  const uint32_t n = length(codePage, first, last);
  String text(n, typename String::CharType(0));
  const uint32_t written = convert(codePage, first, last, text.Data(), text.Data() + n);
  if (written < n) text.Resize(written);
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

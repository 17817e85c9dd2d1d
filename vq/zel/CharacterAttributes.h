// Character classes and case mapping through a standard-library locale's ctype facet.
//
// The support library's parsing and case-insensitive UTF-8 comparison must not depend on the
// process's global locale, so they classify through objects built on one process-wide "C" locale
// (GetCLocale). CharacterAttributes<char> reads the narrow facet's mask table at the character's
// unsigned code; CharacterAttributes<wchar_t> asks the wide facet. Objects are cheap copies of a
// locale handle: build one on the stack per conversion; do not share one between threads.
#pragma once

#include <locale>

namespace vq {
namespace zel {

// The process-wide "C" locale, constructed once on first use (thread-safe) and also at program
// start by a static initialiser of the library, destroyed at exit.
const std::locale& GetCLocale();

template <class Char>
class CharacterAttributes {
 public:
  // A copy of the process-wide "C" locale.
  CharacterAttributes();
  // The locale of that name; a name the standard library rejects throws InvalidArgument2 whose
  // message is "Invalid argument(s): " followed by the standard exception's text.
  explicit CharacterAttributes(const char* localeName);

  bool IsSpace(Char c) const { return Is(std::ctype_base::space, c); }
  bool IsPrint(Char c) const { return Is(std::ctype_base::print, c); }
  bool IsCntrl(Char c) const { return Is(std::ctype_base::cntrl, c); }
  bool IsUpper(Char c) const { return Is(std::ctype_base::upper, c); }
  bool IsLower(Char c) const { return Is(std::ctype_base::lower, c); }
  bool IsAlpha(Char c) const { return Is(std::ctype_base::alpha, c); }
  bool IsDigit(Char c) const { return Is(std::ctype_base::digit, c); }
  bool IsPunct(Char c) const { return Is(std::ctype_base::punct, c); }
  bool IsXDigit(Char c) const { return Is(std::ctype_base::xdigit, c); }
  bool IsAlnum(Char c) const { return Is(std::ctype_base::alnum, c); }
  bool IsGraph(Char c) const { return Is(std::ctype_base::graph, c); }
  Char ToUpper(Char c) const { return facet_->toupper(c); }
  Char ToLower(Char c) const { return facet_->tolower(c); }

 private:
  bool Is(std::ctype_base::mask m, Char c) const;

  std::locale locale_;
  const std::ctype<Char>* facet_;  // owned by locale_
};

template <>
inline bool CharacterAttributes<char>::Is(std::ctype_base::mask m, char c) const {
  return (facet_->table()[static_cast<unsigned char>(c)] & m) != 0;
}

template <>
inline bool CharacterAttributes<wchar_t>::Is(std::ctype_base::mask m, wchar_t c) const {
  return facet_->is(m, c);
}

extern template class CharacterAttributes<char>;
extern template class CharacterAttributes<wchar_t>;

}  // namespace zel
}  // namespace vq

/*
 * Ties each object to a locale and to a raw pointer to that locale's ctype facet, taken from the
 * shared "C" locale or from one looked up by name.
 */
#include "vq/zel/CharacterAttributes.h"

#include <exception>

#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {

const std::locale& GetCLocale() {
  static const std::locale cLocale("C");
  return cLocale;
}

namespace {
// Builds the "C" locale before main, so that no conversion pays for it later.
struct InitCLocale {
  InitCLocale() { GetCLocale(); }
} initCLocale;

std::locale MakeLocale(const char* name) {
  try {
    return std::locale(name);
  } catch (const std::exception& e) {
    exception::Throw<exception::InvalidArgument2>(sites::kCharacterAttributesLocale, e.what());
  }
}
}  // namespace

// locale_ is declared before facet_, so it is initialised first and use_facet reads the stored
// copy, which keeps the facet alive.
template <class Char>
CharacterAttributes<Char>::CharacterAttributes()
    : locale_(GetCLocale()), facet_(&std::use_facet<std::ctype<Char>>(locale_)) {}

template <class Char>
CharacterAttributes<Char>::CharacterAttributes(const char* localeName)
    : locale_(MakeLocale(localeName)), facet_(&std::use_facet<std::ctype<Char>>(locale_)) {}

template class CharacterAttributes<char>;
template class CharacterAttributes<wchar_t>;

}  // namespace zel
}  // namespace vq

// The four instantiations are compiled once here; StringBase.h declares them extern.
#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {

template class StringBase<char, wchar_t, wchar_t>;
template class StringBase<wchar_t, char, wchar_t>;
template class StringBase<Utf8Char, wchar_t, wchar_t>;
template class StringBase<char, wchar_t, wchar_t, AsciiStringTraits>;

}  // namespace zel
}  // namespace vq

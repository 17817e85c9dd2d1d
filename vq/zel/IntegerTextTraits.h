// Type rules shared by IntegerToString and StringToInteger: which types they take, and the
// unsigned word each width is computed in.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vq {
namespace zel {
namespace detail {

// Integers of 8 to 64 bits; bool and the character types are not numbers here. Plain char is left
// out because its signedness differs between the build host and the controller.
template <class T>
constexpr bool kIsTextInteger = std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                !std::is_same<T, char>::value && !std::is_same<T, wchar_t>::value &&
                                !std::is_same<T, char16_t>::value &&
                                !std::is_same<T, char32_t>::value;

// The word a width of kBits is converted in: 32 bits up to 32-bit widths, else 64.
template <unsigned kBits>
using WordOfBits = typename std::conditional<(kBits <= 32), uint32_t, uint64_t>::type;

// The word of an integer type (long follows the host).
template <class T>
using TextIntegerWord = WordOfBits<sizeof(T) * 8>;

}  // namespace detail
}  // namespace zel
}  // namespace vq

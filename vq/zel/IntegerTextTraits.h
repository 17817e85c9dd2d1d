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

// The word a width is converted in: 32 bits up to 32-bit types, else 64 (long follows the host).
template <class T>
using TextIntegerWord = typename std::conditional<(sizeof(T) <= 4), uint32_t, uint64_t>::type;

}  // namespace detail
}  // namespace zel
}  // namespace vq

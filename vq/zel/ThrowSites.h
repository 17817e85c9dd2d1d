// The recorded source line and file of every throw site of the support library.
//
// Logs and peers see these fixed pairs, which do not follow this tree's own line numbers, so each
// check throws through vq::zel::exception::Throw with its constant from here. Sections by source;
// add a new check's constant to its source's section.
#pragma once

#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace sites {

using exception::ThrowSite;

// ---- ./vq/zel/SafeInteger (header) ----
constexpr ThrowSite kSafeIntegerAdd{125, "./vq/zel/SafeInteger"};
constexpr ThrowSite kSafeIntegerMultiply{163, "./vq/zel/SafeInteger"};
constexpr ThrowSite kSafeIntegerToSigned{194, "./vq/zel/SafeInteger"};

// ---- ./vq/zel/Vector (header) ----
constexpr ThrowSite kVectorAt{782, "./vq/zel/Vector"};

// ---- vq/zel/osdep/IntegerToString ----
constexpr ThrowSite kIntegerToStringBadRadix{33, "vq/zel/osdep/IntegerToString"};   // 1, above 36
constexpr ThrowSite kIntegerToStringZeroRadix{53, "vq/zel/osdep/IntegerToString"};
constexpr ThrowSite kIntegerToStringBufferExhausted{64, "vq/zel/osdep/IntegerToString"};

// ---- vq/zel/osdep/StringToInteger ----
constexpr ThrowSite kStringToIntegerBadRadix{88, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerMultiplyOverflow{110, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerAddOverflow{113, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerNotADigit{120, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerNoDigits{127, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerSignedRange{154, "vq/zel/osdep/StringToInteger"};

}  // namespace sites
}  // namespace zel
}  // namespace vq

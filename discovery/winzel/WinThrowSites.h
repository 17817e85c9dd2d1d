// The recorded source name and line of every throw site of the Windows build of the support
// library (discovery/winzel), as vq/zel/ThrowSites.h holds them for the Linux build.
//
// Sections by source. Sites marked "this build's own" are checks the Windows sources do not make
// or whose place they do not record; their lines lie outside the recorded ones of that source.
#pragma once

#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace win {
namespace sites {

using exception::ThrowSite;

// ---- osdep/_GetCodePageID ----
constexpr ThrowSite kUnknownCodeSet{58, "osdep/_GetCodePageID"};

// ---- osdep/AnsiToWide, osdep/WideToAnsi ----
constexpr ThrowSite kAnsiToWideLength{142, "osdep/AnsiToWide"};
constexpr ThrowSite kAnsiToWideConvert{173, "osdep/AnsiToWide"};
constexpr ThrowSite kWideToAnsiLength{151, "osdep/WideToAnsi"};
constexpr ThrowSite kWideToAnsiConvert{178, "osdep/WideToAnsi"};

// ---- zel/Utf8ToWide ----
constexpr ThrowSite kUtf8Bad2Byte{62, "zel/Utf8ToWide"};        // lead 0x80-0xC1, bad second byte
constexpr ThrowSite kUtf8Bad3Byte{76, "zel/Utf8ToWide"};        // bad continuation, overlong
constexpr ThrowSite kUtf8BeyondBmp{151, "zel/Utf8ToWide"};      // lead byte 0xF0 or above
constexpr ThrowSite kUtf8Truncated{172, "zel/Utf8ToWide"};      // runs past the end
// This build's own: a caller's output buffer that is missing or does not hold the text.
constexpr ThrowSite kUtf8BadOutputBuffer{277, "zel/Utf8ToWide"};
constexpr ThrowSite kUtf8BufferNotConsumed{303, "zel/Utf8ToWide"};

// ---- zel/WideToUtf8 (this build's own) ----
constexpr ThrowSite kWideToUtf8BadOutputBuffer{235, "zel/WideToUtf8"};
constexpr ThrowSite kWideToUtf8BufferNotConsumed{267, "zel/WideToUtf8"};

// ---- osdep/IntegerToString ----
constexpr ThrowSite kIntegerToStringBadRadix{33, "osdep/IntegerToString"};  // 1, above 36
constexpr ThrowSite kIntegerToStringZeroRadix{53, "osdep/IntegerToString"};
constexpr ThrowSite kIntegerToStringBufferExhausted{64, "osdep/IntegerToString"};

// ---- osdep/StringToInteger ----
constexpr ThrowSite kStringToIntegerBadRadix{88, "osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerMultiplyOverflow{110, "osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerAddOverflow{113, "osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerNotADigit{120, "osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerNoDigits{127, "osdep/StringToInteger"};
// This build's own: a radix-10 value outside a signed type (the Linux build's check).
constexpr ThrowSite kStringToIntegerSignedRange{154, "osdep/StringToInteger"};

// ---- osdep/NamedEvent ----
constexpr ThrowSite kNamedEventCreate{45, "osdep/NamedEvent"};
constexpr ThrowSite kNamedEventIsSignalled{68, "osdep/NamedEvent"};
constexpr ThrowSite kNamedEventWait{99, "osdep/NamedEvent"};
// This build's own: a failed wait for several events is reported instead of returned as a result.
constexpr ThrowSite kWaitForEventsFailed{130, "osdep/NamedEvent"};

// ---- osdep/Thread ----
constexpr ThrowSite kThreadCreate{534, "osdep/Thread"};
constexpr ThrowSite kThreadResume{541, "osdep/Thread"};

// ---- zel/fb/ThrowIfFBError ----
constexpr ThrowSite kThrowIfFBError{75, "zel/fb/ThrowIfFBError"};

}  // namespace sites
}  // namespace win
}  // namespace zel
}  // namespace vq

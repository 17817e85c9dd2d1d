// The support library's UTF-8 codec in the Windows build: UTF-8 to and from UTF-16 code units.
//
// One code unit per character. The decoder accepts sequences of one to three bytes, so code points
// up to U+FFFF (surrogate code points are not refused); a lead byte of 0xF0 or above throws
// InvalidSequence, so text beyond the Basic Multilingual Plane cannot be decoded by this build. The
// encoder writes every unit as its own character of one to three bytes, surrogates included, so
// whatever it writes this decoder reads back. Invalid UTF-8 is never repaired. Nothing here reads
// at or past the end of its input range. Throw sites: WinThrowSites.h, "zel/Utf8ToWide".
#pragma once

#include <cstdint>
#include <memory>

#include "vq/zel/Utf8Codec.h"

namespace vq {
namespace zel {
namespace win {

// The wide character of this build: a UTF-16 code unit.
using WideChar = char16_t;

// ---- UTF-8 to UTF-16 ----

// Decodes [first, last) into [out, outEnd) and returns the units written. InvalidArgument when out
// is null or outEnd < out; InvalidSequence for bad input; BufferOverflow when the text does not fit
// (some output may have been written by then).
uint32_t Utf8ToWideBuffer(const Utf8Char* first, const Utf8Char* last, WideChar* out,
                          WideChar* outEnd);

// A new NUL-terminated array of exactly (units + 1) holding the decoded text; a null text gives an
// array holding only the NUL. Throws InvalidSequence, OutOfRange when the size exceeds 32 bits,
// std::bad_alloc; nothing leaks on a throw.
std::unique_ptr<WideChar[]> Utf8ToWide(const Utf8Char* text, uint32_t byteLength);

// ---- UTF-16 to UTF-8 ----

// Bytes needed to encode [first, last); OutOfRange when that exceeds 32 bits.
uint32_t Utf8ByteCount(const WideChar* first, const WideChar* last);

// Encodes [first, last) into [out, outEnd) and returns the bytes written. InvalidArgument when out
// is null or outEnd < out; BufferOverflow when the text does not fit.
uint32_t WideToUtf8Buffer(const WideChar* first, const WideChar* last, Utf8Char* out,
                          Utf8Char* outEnd);

// A new array of the exact byte count plus a NUL; null input gives only the NUL.
std::unique_ptr<Utf8Char[]> WideToUtf8(const WideChar* first, const WideChar* last);

}  // namespace win
}  // namespace zel
}  // namespace vq

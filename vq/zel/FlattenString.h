// The flattened forms of the four string instantiations (see Flattening.h for the convention).
//
//   NarrowString, AsciiString  u32 L + 1, the L bytes of text, one NUL byte          (L + 5 bytes)
//   Utf8String                 u32 L, the L bytes, no NUL                            (L + 4 bytes)
//   WideString                 u32 B, the text as B bytes of UTF-8 (the library's   (B + 4 bytes)
//                              own encoder), no NUL
// L is the length in characters and B the UTF-8 length, capped at 0xFFFFFFFB so that B + 4 fits.
//
// Flatten throws BufferOverflow (no location) when FlattenedSize bytes do not fit between cursor
// and bufferEnd, writing nothing. Unflatten throws DeserializationError (no location) when the
// length field is missing, announces more bytes than remain, or is 0 for a narrow form; a narrow
// form whose last byte is not NUL throws DeserializationError recorded at "vq/zel/StringBase" line
// 1652; a wide form holding invalid UTF-8 throws InvalidSequence from the decoder. On every failure
// the string and the cursor are left as they were. Text with embedded NULs round-trips.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {

uint32_t FlattenedSize(const NarrowString& s);
void Flatten(const NarrowString& s, uint8_t*& cursor, const uint8_t* bufferEnd);
void Unflatten(NarrowString& s, const uint8_t*& cursor, const uint8_t* bufferEnd);

uint32_t FlattenedSize(const AsciiString& s);
void Flatten(const AsciiString& s, uint8_t*& cursor, const uint8_t* bufferEnd);
void Unflatten(AsciiString& s, const uint8_t*& cursor, const uint8_t* bufferEnd);

uint32_t FlattenedSize(const Utf8String& s);
void Flatten(const Utf8String& s, uint8_t*& cursor, const uint8_t* bufferEnd);
void Unflatten(Utf8String& s, const uint8_t*& cursor, const uint8_t* bufferEnd);

// Computes the UTF-8 length without allocating.
uint32_t FlattenedSize(const WideString& s);
void Flatten(const WideString& s, uint8_t*& cursor, const uint8_t* bufferEnd);
void Unflatten(WideString& s, const uint8_t*& cursor, const uint8_t* bufferEnd);

}  // namespace zel
}  // namespace vq

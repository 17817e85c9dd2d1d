#include "vq/zel/FlattenString.h"

#include <cstring>

#include "vq/zel/Flattening.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/Utf8Codec.h"

namespace vq {
namespace zel {

namespace {

using exception::DeserializationError;
using exception::ThrowWithoutLocation;
using flattening::LoadU32;
using flattening::RequireBytes;
using flattening::RequireRoom;
using flattening::StoreU32;

// The length field and the n bytes after it must be there; returns n.
uint32_t ReadLength(const uint8_t* cursor, const uint8_t* end) {
  RequireBytes(cursor, end, 4);
  const uint32_t n = LoadU32(cursor);
  RequireBytes(cursor + 4, end, n);
  return n;
}

// NarrowString and AsciiString: u32 L + 1, the text, its NUL.
template <class S>
void FlattenWithNul(const S& s, uint8_t*& cursor, const uint8_t* end) {
  const uint32_t length = s.Length();  // below 0xFFFFFFFF: the buffer holds length + 1
  RequireRoom(cursor, end, uint64_t{length} + 5);
  StoreU32(cursor, length + 1);
  std::memcpy(cursor + 4, s.Data(), length);
  cursor[4 + length] = 0;
  cursor += uint64_t{length} + 5;
}

template <class S>
void UnflattenWithNul(S& s, const uint8_t*& cursor, const uint8_t* end) {
  const uint32_t n = ReadLength(cursor, end);
  if (n == 0) ThrowWithoutLocation<DeserializationError>();  // no room for the NUL
  if (cursor[4 + n - 1] != 0) {
    exception::Throw<DeserializationError>(sites::kStringUnflattenNoNul);
  }
  s.Assign(reinterpret_cast<const typename S::CharType*>(cursor + 4), n - 1);
  cursor += uint64_t{n} + 4;
}

}  // namespace

uint32_t FlattenedSize(const NarrowString& s) { return flattening::SaturatingAdd(s.Length(), 5); }
void Flatten(const NarrowString& s, uint8_t*& cursor, const uint8_t* bufferEnd) {
  FlattenWithNul(s, cursor, bufferEnd);
}
void Unflatten(NarrowString& s, const uint8_t*& cursor, const uint8_t* bufferEnd) {
  UnflattenWithNul(s, cursor, bufferEnd);
}

uint32_t FlattenedSize(const AsciiString& s) { return flattening::SaturatingAdd(s.Length(), 5); }
void Flatten(const AsciiString& s, uint8_t*& cursor, const uint8_t* bufferEnd) {
  FlattenWithNul(s, cursor, bufferEnd);
}
void Unflatten(AsciiString& s, const uint8_t*& cursor, const uint8_t* bufferEnd) {
  UnflattenWithNul(s, cursor, bufferEnd);
}

uint32_t FlattenedSize(const Utf8String& s) { return flattening::SaturatingAdd(s.Length(), 4); }

void Flatten(const Utf8String& s, uint8_t*& cursor, const uint8_t* bufferEnd) {
  const uint32_t length = s.Length();
  RequireRoom(cursor, bufferEnd, uint64_t{length} + 4);
  StoreU32(cursor, length);
  std::memcpy(cursor + 4, s.Data(), length);
  cursor += uint64_t{length} + 4;
}

void Unflatten(Utf8String& s, const uint8_t*& cursor, const uint8_t* bufferEnd) {
  const uint32_t n = ReadLength(cursor, bufferEnd);
  s.Assign(cursor + 4, n);
  cursor += uint64_t{n} + 4;
}

namespace {
// The UTF-8 length is capped so that it and its length field fit 32 bits.
constexpr uint32_t kMaxWideBytes = 0xFFFFFFFBu;
}  // namespace

uint32_t FlattenedSize(const WideString& s) {
  return Utf8ByteCount(s.Begin(), s.End(), kMaxWideBytes) + 4;
}

void Flatten(const WideString& s, uint8_t*& cursor, const uint8_t* bufferEnd) {
  const uint32_t bytes = Utf8ByteCount(s.Begin(), s.End(), kMaxWideBytes);
  RequireRoom(cursor, bufferEnd, uint64_t{bytes} + 4);
  StoreU32(cursor, bytes);
  // The encoder throws BufferOverflow if the text is longer than the capped count.
  if (bytes != 0) WideToUtf8Buffer(s.Begin(), s.End(), cursor + 4, cursor + 4 + bytes);
  cursor += uint64_t{bytes} + 4;
}

void Unflatten(WideString& s, const uint8_t*& cursor, const uint8_t* bufferEnd) {
  const uint32_t n = ReadLength(cursor, bufferEnd);
  const Utf8Char* first = cursor + 4;
  const Utf8Char* last = first + n;
  // Decoded into a string of its own first: invalid UTF-8 throws InvalidSequence before the target
  // is touched, where decoding in place used to leave it re-laid and partly overwritten.
  const uint32_t count = Utf8CharCount(first, last);
  WideString decoded(count, L'\0');
  const uint32_t written =
      count == 0 ? 0 : Utf8ToWideBuffer(first, last, decoded.Data(), decoded.Data() + count);
  s.Assign(decoded.Data(), written);
  cursor += uint64_t{n} + 4;
}

}  // namespace zel
}  // namespace vq

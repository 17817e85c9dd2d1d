// The per-instantiation behaviour of StringBase: where its buffers come from, how its text is
// compared, and how it converts to and from wide text.
//
// StringBase itself holds only what all instantiations share (storage, capacity rules, editing,
// search). Everything that differs between NarrowString, AsciiString, Utf8String and WideString, or
// between platforms (another wide width, another allocator, another converter), is a traits class
// with the static members below; a new platform or encoding is a new traits class, not a new string.
//
// Every traits class provides:
//   using Allocator = ...;           // static Allocate, Reallocate, TryReallocate, Deallocate,
//                                    // optionally constexpr InlineCapacity(character size)
//   static size_t Length(const Char* s);                       // C-string length, s not null
//   static int Compare(const Char* a, const Char* b);          // C strings, null = empty
//   static int Compare(const Char* a, const Char* aEnd, const Char* b, const Char* bEnd);
//   static int CompareNoCase(...);                             // the same two forms
// A one-byte traits class also converts to and from the wide character type (sizes are exact or
// upper bounds; the conversions write into [out, outEnd) and return the characters produced):
//   static uint32_t FromWideSize(const Wide* first, const Wide* last);
//   static uint32_t FromWide(const Wide* first, const Wide* last, Char* out, Char* outEnd);
//   static uint32_t ToWideSize(const Char* first, const Char* last);
//   static uint32_t ToWide(const Char* first, const Char* last, Wide* out, Wide* outEnd);
// The wide traits class names the narrow traits its C-string conversions use:
//   using NarrowTraits = ...;
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "vq/zel/Allocation.h"
#include "vq/zel/IConv.h"
#include "vq/zel/TextCompare.h"
#include "vq/zel/Utf8Codec.h"

namespace vq {
namespace zel {

// String buffers from the library's allocation wrappers.
struct HeapStringAllocator {
  // Short texts stay in the string object itself: up to 23 one-byte characters (a NarrowString of
  // 48 bytes on a 64-bit host) or 21 wide ones (112 bytes; every decimal, hexadecimal and base-36
  // text of a 64-bit integer fits).
  static constexpr uint32_t InlineCapacity(size_t charSize) { return charSize == 1 ? 23 : 21; }
  static void* Allocate(size_t n) { return zel::Allocate(n); }
  static void* Reallocate(void* p, size_t n) { return zel::Reallocate(p, n); }
  static void* TryReallocate(void* p, size_t n) noexcept { return zel::TryReallocate(p, n); }
  static void Deallocate(void* p) noexcept { zel::Deallocate(p); }
};

// The characters besides the NUL that a string keeps in its own object: what the allocator's
// InlineCapacity(character size) names, or 0 (only the empty string) for an allocator without one.
template <class Allocator, class = void>
struct InlineCapacityOf {
  static constexpr uint32_t Get(size_t) { return 0; }
};
template <class Allocator>
struct InlineCapacityOf<Allocator, std::void_t<decltype(Allocator::InlineCapacity(size_t()))>> {
  static constexpr uint32_t Get(size_t charSize) { return Allocator::InlineCapacity(charSize); }
};
template <class Allocator>
constexpr uint32_t InlineStringCapacity(size_t charSize) {
  return InlineCapacityOf<Allocator>::Get(charSize);
}

// Byte comparisons shared by the narrow code-set instantiations.
struct NarrowCompareTraits {
  static size_t Length(const char* s) { return std::strlen(s); }
  static int Compare(const char* a, const char* b) { return CompareNarrow(a, b); }
  static int Compare(const char* a, const char* aEnd, const char* b, const char* bEnd) {
    return CompareNarrow(a, aEnd, b, bEnd);
  }
  static int CompareNoCase(const char* a, const char* b) { return CompareNarrowNoCase(a, b); }
  static int CompareNoCase(const char* a, const char* aEnd, const char* b, const char* bEnd) {
    return CompareNarrowNoCase(a, aEnd, b, bEnd);
  }
};

// Narrow text in the code set that CodeSet::Name() gives to iconv.
template <class CodeSet>
struct IConvNarrowTraits : NarrowCompareTraits {
  using Allocator = HeapStringAllocator;

  static uint32_t FromWideSize(const wchar_t* first, const wchar_t* last) {
    return WideToNarrowLength(first, last, CodeSet::Name());
  }
  static uint32_t FromWide(const wchar_t* first, const wchar_t* last, char* out, char* outEnd) {
    return IConvWideToNarrowBuffer(first, last, CodeSet::Name(), out, outEnd);
  }
  static uint32_t ToWideSize(const char* first, const char* last) {
    return NarrowToWideLength(first, last, CodeSet::Name());
  }
  static uint32_t ToWide(const char* first, const char* last, wchar_t* out, wchar_t* outEnd) {
    return IConvNarrowToWideBuffer(first, last, CodeSet::Name(), out, outEnd);
  }
};

struct LocaleCodeSet {
  static const char* Name() { return ""; }  // the current locale's code set
};
struct AsciiCodeSet {
  static const char* Name() { return "US-ASCII"; }
};

using NarrowStringTraits = IConvNarrowTraits<LocaleCodeSet>;
using AsciiStringTraits = IConvNarrowTraits<AsciiCodeSet>;

// UTF-8 text through the library's own codec; compared by code point.
struct Utf8StringTraits {
  using Allocator = HeapStringAllocator;

  static size_t Length(const Utf8Char* s) { return std::strlen(reinterpret_cast<const char*>(s)); }
  static int Compare(const Utf8Char* a, const Utf8Char* b) { return CompareUtf8(a, b); }
  static int Compare(const Utf8Char* a, const Utf8Char* aEnd, const Utf8Char* b,
                     const Utf8Char* bEnd) {
    return CompareUtf8(a, aEnd, b, bEnd);
  }
  static int CompareNoCase(const Utf8Char* a, const Utf8Char* b) { return CompareUtf8NoCase(a, b); }
  static int CompareNoCase(const Utf8Char* a, const Utf8Char* aEnd, const Utf8Char* b,
                           const Utf8Char* bEnd) {
    return CompareUtf8NoCase(a, aEnd, b, bEnd);
  }

  static uint32_t FromWideSize(const wchar_t* first, const wchar_t* last) {
    return Utf8ByteCount(first, last);
  }
  static uint32_t FromWide(const wchar_t* first, const wchar_t* last, Utf8Char* out,
                           Utf8Char* outEnd) {
    return WideToUtf8Buffer(first, last, out, outEnd);
  }
  // Exact for valid UTF-8; invalid text throws in ToWide, before the string changes.
  static uint32_t ToWideSize(const Utf8Char* first, const Utf8Char* last) {
    return Utf8CharCountBound(first, last);
  }
  static uint32_t ToWide(const Utf8Char* first, const Utf8Char* last, wchar_t* out,
                         wchar_t* outEnd) {
    return Utf8ToWideBuffer(first, last, out, outEnd);
  }
};

// 4-byte wchar_t text; narrow C strings convert in the locale's code set.
struct WideStringTraits {
  using Allocator = HeapStringAllocator;
  using NarrowTraits = NarrowStringTraits;

  static size_t Length(const wchar_t* s) { return std::wcslen(s); }
  static int Compare(const wchar_t* a, const wchar_t* b) { return CompareWide(a, b); }
  static int Compare(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b, const wchar_t* bEnd) {
    return CompareWide(a, aEnd, b, bEnd);
  }
  static int CompareNoCase(const wchar_t* a, const wchar_t* b) { return CompareWideNoCase(a, b); }
  static int CompareNoCase(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                           const wchar_t* bEnd) {
    return CompareWideNoCase(a, aEnd, b, bEnd);
  }
};

// The traits an instantiation gets when none is named.
template <class Char>
struct DefaultStringTraits;
template <>
struct DefaultStringTraits<char> {
  using Type = NarrowStringTraits;
};
template <>
struct DefaultStringTraits<Utf8Char> {
  using Type = Utf8StringTraits;
};
template <>
struct DefaultStringTraits<wchar_t> {
  using Type = WideStringTraits;
};

}  // namespace zel
}  // namespace vq

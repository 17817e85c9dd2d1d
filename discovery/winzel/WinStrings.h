// The string classes of the Windows build: the support library's StringBase (vq/zel/StringBase.h)
// with traits for Windows.
//
//   WideString    UTF-16 code units (char16_t); lengths and capacities count units.
//   NarrowString  text in the process's ANSI code page; converts to and from WideString with
//                 MultiByteToWideChar / WideCharToMultiByte (CodePage.h), replacing what the code
//                 page cannot hold.
//   Utf8String    UTF-8 through this build's codec (Utf16Codec.h): BMP only when decoding.
//
// Every buffer comes from CoTaskMemAlloc, grows with CoTaskMemRealloc and goes back with
// CoTaskMemFree; an allocation that fails throws std::bad_alloc whose what() is "bad allocation".
// Case-insensitive comparisons of the narrow and wide strings follow the system (WinTextCompare.h);
// case-sensitive ones compare bytes or code units. Growth, editing, search and their checks are
// StringBase's, unchanged.
//
// These names live in vq::zel::win: the Linux build's strings keep vq::zel, and a library that
// links both (the desktop library runs the Linux decoders) must tell them apart.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "discovery/winzel/CodePage.h"
#include "discovery/winzel/Utf16Codec.h"
#include "discovery/winzel/WinTextCompare.h"
#include "vq/zel/StringBase.h"
#include "vq/zel/StringTraits.h"

namespace vq {
namespace zel {
namespace win {

// std::bad_alloc with the text of the Windows build's run time.
class BadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

// String buffers in task memory.
struct TaskMemoryAllocator {
  static void* Allocate(size_t n);                          // null for n > 0 throws BadAllocation
  static void* Reallocate(void* p, size_t n);               // likewise; p stays valid on failure
  static void* TryReallocate(void* p, size_t n) noexcept;   // null on failure, p stays valid
  static void Deallocate(void* p) noexcept;                 // null is ignored
};

// Byte comparisons as in the Linux build, but the case-insensitive ones follow the system.
struct NarrowStringTraits : zel::NarrowCompareTraits {
  using Allocator = TaskMemoryAllocator;

  static int CompareNoCase(const char* a, const char* b) { return CompareNarrowNoCase(a, b); }
  static int CompareNoCase(const char* a, const char* aEnd, const char* b, const char* bEnd) {
    return CompareNarrowNoCase(a, aEnd, b, bEnd);
  }

  static uint32_t FromWideSize(const WideChar* first, const WideChar* last) {
    return WideToAnsiLength(kAnsiCodePage, first, last);
  }
  static uint32_t FromWide(const WideChar* first, const WideChar* last, char* out, char* outEnd) {
    return WideToAnsiBuffer(kAnsiCodePage, first, last, out, outEnd);
  }
  static uint32_t ToWideSize(const char* first, const char* last) {
    return AnsiToWideLength(kAnsiCodePage, first, last);
  }
  static uint32_t ToWide(const char* first, const char* last, WideChar* out, WideChar* outEnd) {
    return AnsiToWideBuffer(kAnsiCodePage, first, last, out, outEnd);
  }
};

// Compared as in the Linux build; converted by this build's codec.
struct Utf8StringTraits : zel::Utf8StringTraits {
  using Allocator = TaskMemoryAllocator;

  static uint32_t FromWideSize(const WideChar* first, const WideChar* last) {
    return Utf8ByteCount(first, last);
  }
  static uint32_t FromWide(const WideChar* first, const WideChar* last, Utf8Char* out,
                           Utf8Char* outEnd) {
    return WideToUtf8Buffer(first, last, out, outEnd);
  }
  // One unit per lead byte: exact for valid input; invalid input throws in ToWide.
  static uint32_t ToWideSize(const Utf8Char* first, const Utf8Char* last) {
    return Utf8CharCountBound(first, last);
  }
  static uint32_t ToWide(const Utf8Char* first, const Utf8Char* last, WideChar* out,
                         WideChar* outEnd) {
    return Utf8ToWideBuffer(first, last, out, outEnd);
  }
};

struct WideStringTraits {
  using Allocator = TaskMemoryAllocator;
  using NarrowTraits = NarrowStringTraits;

  static size_t Length(const WideChar* s) { return std::char_traits<WideChar>::length(s); }
  static int Compare(const WideChar* a, const WideChar* b) { return CompareWide(a, b); }
  static int Compare(const WideChar* a, const WideChar* aEnd, const WideChar* b,
                     const WideChar* bEnd) {
    return CompareWide(a, aEnd, b, bEnd);
  }
  static int CompareNoCase(const WideChar* a, const WideChar* b) { return CompareWideNoCase(a, b); }
  static int CompareNoCase(const WideChar* a, const WideChar* aEnd, const WideChar* b,
                           const WideChar* bEnd) {
    return CompareWideNoCase(a, aEnd, b, bEnd);
  }
};

using WideString = StringBase<WideChar, char, WideChar, WideStringTraits>;
using NarrowString = StringBase<char, WideChar, WideChar, NarrowStringTraits>;
using Utf8String = StringBase<Utf8Char, WideChar, WideChar, Utf8StringTraits>;

}  // namespace win

extern template class StringBase<win::WideChar, char, win::WideChar, win::WideStringTraits>;
extern template class StringBase<char, win::WideChar, win::WideChar, win::NarrowStringTraits>;
extern template class StringBase<Utf8Char, win::WideChar, win::WideChar, win::Utf8StringTraits>;

}  // namespace zel
}  // namespace vq

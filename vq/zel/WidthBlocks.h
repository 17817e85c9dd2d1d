// Copies of eight-character blocks between one-byte and 4-byte wide characters: the ASCII fast
// paths of the UTF-8 codec. Internal to the codec.
#pragma once

#include <cstdint>
#include <cstring>

#include "vq/zel/Utf8Codec.h"

#if defined(__has_builtin)
#if __has_builtin(__builtin_convertvector)
#define VQ_ZEL_HAVE_CONVERTVECTOR 1
#endif
#endif

namespace vq {
namespace zel {

static_assert(sizeof(wchar_t) == 4, "the codec's fast paths handle 4-byte wide characters");

#if defined(VQ_ZEL_HAVE_CONVERTVECTOR)
typedef Utf8Char BlockBytes8 __attribute__((vector_size(8)));
typedef int32_t BlockWide8 __attribute__((vector_size(32)));
#endif

// Widens the eight bytes at p to eight wide characters at out.
inline void WidenEight(const Utf8Char* p, wchar_t* out) {
#if defined(VQ_ZEL_HAVE_CONVERTVECTOR)
  BlockBytes8 bytes;
  std::memcpy(&bytes, p, 8);
  const BlockWide8 wide = __builtin_convertvector(bytes, BlockWide8);
  std::memcpy(out, &wide, 32);
#else
  for (int i = 0; i < 8; ++i) out[i] = static_cast<wchar_t>(p[i]);
#endif
}

// Narrows the eight characters at p, each below 0x80, to eight bytes at out.
inline void NarrowEight(const wchar_t* p, Utf8Char* out) {
#if defined(VQ_ZEL_HAVE_CONVERTVECTOR)
  BlockWide8 wide;
  std::memcpy(&wide, p, 32);
  const BlockBytes8 bytes = __builtin_convertvector(wide, BlockBytes8);
  std::memcpy(out, &bytes, 8);
#else
  for (int i = 0; i < 8; ++i) out[i] = static_cast<Utf8Char>(p[i]);
#endif
}

}  // namespace zel
}  // namespace vq

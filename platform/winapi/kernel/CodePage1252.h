// The ANSI code page of the stand-in, Windows-1252: bytes to UTF-16 and back. Shared by the
// code-page conversions and CompareStringA.
#pragma once

#include <cstdint>

namespace winapi_kernel {

// Every byte has a unit: 0x80-0x9F are the code page's own characters, and its five unassigned
// bytes stand for the C1 controls of the same value, as on Windows.
inline char16_t Decode1252(unsigned char byte) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : static_cast<char16_t>(byte);
}

// The byte of a unit, or -1 when the code page has none.
int Encode1252(char16_t unit);

}  // namespace winapi_kernel

// Narrow and wide text of the three code sets (the ANSI code page 1252, US-ASCII, CP932) through
// AnsiToWide / WideToAnsi and the code-page primitives, over the Windows-API stand-in's
// MultiByteToWideChar and WideCharToMultiByte. The first byte picks the code set and the direction;
// the rest is the text (bytes, or UTF-16LE units). Inputs are exact-size copies, so a read past
// them is caught. Checked:
//  - the size query and the conversion agree, and a buffer one unit short is refused (WinError),
//    never overrun;
//  - the single-byte sets give one unit per byte and one byte per character;
//  - 1252 bytes convert to UTF-16 and back unchanged; US-ASCII keeps bytes below 0x80 and turns the
//    others into '?';
//  - wide text that converts to a single-byte set without the default character converts back to
//    the same units; CP932 text decoded, encoded and decoded again gives the same characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "discovery/winzel/AnsiText.h"
#include "discovery/winzel/CodePage.h"
#include "discovery/winzel/WinError.h"
#include "winapi_text.h"

namespace {

namespace win = vq::zel::win;
using win::WideChar;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct CodeSet {
  const char* name;
  uint32_t page;
  bool singleByte;
};

const CodeSet kCodeSets[] = {{"", CP_ACP, true}, {"US-ASCII", CP_US_ASCII, true}, {"cp932", CP_SHIFT_JIS, false}};

// The primitive refuses a buffer one unit short of what it needs, and writes nothing past it.
template <class Source, class Unit, class Convert>
void CheckShortBuffer(const CodeSet& set, const Source* first, const Source* last, uint32_t needed,
                      Convert convert) {
  if (needed < 2) return;
  std::vector<Unit> room(needed - 1);
  bool refused = false;
  try {
    convert(set.page, first, last, room.data(), room.data() + room.size());
  } catch (const vq::zel::osdep::WinError&) {
    refused = true;
  }
  Check(refused);
}

void NarrowToWide(const CodeSet& set, const char* first, const char* last) {
  const size_t bytes = static_cast<size_t>(last - first);
  const win::WideString wide = win::AnsiToWide(first, last, set.name);
  if (bytes == 0) {
    Check(wide.Length() == 0);
    return;
  }
  const uint32_t needed = win::AnsiToWideLength(set.page, first, last);
  Check(wide.Length() == needed);
  std::vector<WideChar> out(needed);
  Check(win::AnsiToWideBuffer(set.page, first, last, out.data(), out.data() + needed) == needed);
  Check(std::memcmp(out.data(), wide.Data(), needed * sizeof(WideChar)) == 0);
  CheckShortBuffer<char, WideChar>(set, first, last, needed, win::AnsiToWideBuffer);

  if (set.singleByte) Check(needed == bytes);
  const win::NarrowString back = win::WideToAnsi(wide.Data(), wide.Data() + wide.Length(), set.name);
  if (set.page == CP_SHIFT_JIS) {
    // Bytes may have other spellings of the same characters, but the characters survive.
    BOOL usedDefault = TRUE;
    WideCharToMultiByte(set.page, 0, reinterpret_cast<LPCWCH>(wide.Data()), static_cast<int>(wide.Length()),
                        nullptr, 0, nullptr, &usedDefault);
    if (!usedDefault) {
      const win::WideString again = win::AnsiToWide(back.Data(), back.Data() + back.Length(), set.name);
      Check(again.Length() == wide.Length() &&
            std::memcmp(again.Data(), wide.Data(), wide.Length() * sizeof(WideChar)) == 0);
    }
  } else if (set.page == CP_ACP) {
    Check(back.Length() == bytes && std::memcmp(back.Data(), first, bytes) == 0);
  } else if (set.page == CP_US_ASCII) {
    Check(back.Length() == bytes);
    for (size_t i = 0; i < bytes; ++i) {
      const unsigned char b = static_cast<unsigned char>(first[i]);
      Check(back[static_cast<uint32_t>(i)] == (b < 0x80 ? static_cast<char>(b) : '?'));
    }
  }
}

void WideToNarrow(const CodeSet& set, const WideChar* first, const WideChar* last) {
  const size_t units = static_cast<size_t>(last - first);
  const win::NarrowString narrow = win::WideToAnsi(first, last, set.name);
  if (units == 0) {
    Check(narrow.Length() == 0);
    return;
  }
  const uint32_t needed = win::WideToAnsiLength(set.page, first, last);
  Check(narrow.Length() == needed);
  std::vector<char> out(needed);
  Check(win::WideToAnsiBuffer(set.page, first, last, out.data(), out.data() + needed) == needed);
  Check(std::memcmp(out.data(), narrow.Data(), needed) == 0);
  CheckShortBuffer<WideChar, char>(set, first, last, needed, win::WideToAnsiBuffer);

  if (set.singleByte) Check(needed <= units);
  BOOL usedDefault = TRUE;
  const int n = WideCharToMultiByte(set.page, 0, reinterpret_cast<LPCWCH>(first), static_cast<int>(units),
                                    nullptr, 0, nullptr, &usedDefault);
  Check(n == static_cast<int>(needed));
  // CP932 maps some characters to a near one (U+00A5 to the backslash byte, as Windows' best fit
  // does), so the way back is exact for the single-byte sets only.
  if (usedDefault || !set.singleByte) return;
  Check(needed == units);
  const win::WideString back = win::AnsiToWide(narrow.Data(), narrow.Data() + narrow.Length(), set.name);
  Check(back.Length() == units && std::memcmp(back.Data(), first, units * sizeof(WideChar)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 14)) return 0;
  const CodeSet& set = kCodeSets[(data[0] & 0x7F) % 3];
  const bool toWide = (data[0] & 0x80) == 0;
  ++data;
  --size;
  if (toWide) {
    std::vector<char> text(data, data + size);
    NarrowToWide(set, text.data(), text.data() + text.size());
  } else {
    std::vector<WideChar> text(size / 2);
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<WideChar>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    WideToNarrow(set, text.data(), text.data() + text.size());
  }
  return 0;
}

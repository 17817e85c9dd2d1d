/*
 * Converts a 16-byte identifier between its fields, braced hexadecimal text and a flattened byte
 * form. Parsing and flattened reads check their input before they change the object, so a failed
 * call leaves it as it was. Text is read and written through a small set of digit helpers, and
 * comparisons treat the object as raw memory.
 */
#include "vq/zel/Guid.h"

#include <cstring>
#include <type_traits>

#include "vq/zel/Flattening.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/exception.h"

namespace vq {
namespace zel {

// Compare reads 16 raw bytes from each object, so padding or an extra member would corrupt its
// result.
static_assert(sizeof(Guid) == 16 && std::is_standard_layout<Guid>::value,
              "a Guid is exactly its 16 bytes");

namespace {

const wchar_t kHexDigits[] = L"0123456789ABCDEF";

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads count hex digits at text[pos]; false when one is not a digit.
bool ReadHex(const wchar_t* text, uint32_t pos, uint32_t count, uint32_t& value) {
  value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int digit = HexValue(text[pos + i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

// Shifts start at the top digit: for 0x8ADE with digits 4 they run 12, 8, 4, 0 and write 8, A, D,
// E, leading zeros included.
void WriteHex(wchar_t*& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    *out++ = kHexDigits[(value >> shift) & 0xFu];
}

}  // namespace

Guid::Guid() noexcept
    : Data1(0x5DCB1616u), Data2(0x8ADE), Data3(0x4496), Data4{0x8D, 0x70, 0x89, 0x5D,
                                                              0x84, 0x03, 0x4A, 0x17} {}

Guid::Guid(const WideString& text) : Guid() { Parse(text); }

void Guid::Swap(Guid& other) noexcept {
  const Guid copy(*this);
  *this = other;
  other = copy;
}

bool Guid::IsDefault() const noexcept { return *this == Guid(); }

// On a little-endian host this is not numeric order: a Data1 of 256 starts with byte 00 and a
// Data1 of 1 with byte 01, so 256 sorts first.
int Guid::Compare(const Guid& a, const Guid& b) noexcept { return std::memcmp(&a, &b, 16); }

WideString Guid::ToString() const {
  wchar_t text[38];
  wchar_t* p = text;
  *p++ = L'{';
  WriteHex(p, Data1, 8);
  *p++ = L'-';
  WriteHex(p, Data2, 4);
  *p++ = L'-';
  WriteHex(p, Data3, 4);
  *p++ = L'-';
  WriteHex(p, Data4[0], 2);
  WriteHex(p, Data4[1], 2);
  *p++ = L'-';
  for (int i = 2; i < 8; ++i) WriteHex(p, Data4[i], 2);
  *p++ = L'}';
  return WideString(text, 38);
}

void Guid::Parse(const WideString& text) {
  // Has to come first, since the checks below index up to t[37].
  if (text.Length() != 38) exception::Throw<exception::BadGuidString>(sites::kGuidParseLength);
  const wchar_t* t = text.Data();
  Guid parsed;
  uint32_t d1 = 0, d2 = 0, d3 = 0, b = 0;
  bool ok = t[0] == L'{' && ReadHex(t, 1, 8, d1) && t[9] == L'-' && ReadHex(t, 10, 4, d2) &&
            t[14] == L'-' && ReadHex(t, 15, 4, d3) && t[19] == L'-' && t[24] == L'-' &&
            t[37] == L'}';
  for (uint32_t i = 0; ok && i < 8; ++i) {
    // Bytes 0 and 1 sit at 20 and 22; bytes 2 to 7 run from 25 to 35, stepping over the dash at
    // 24.
    const uint32_t pos = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    ok = ReadHex(t, pos, 2, b);
    parsed.Data4[i] = static_cast<uint8_t>(b);
  }
  if (!ok) exception::Throw<exception::BadGuidString>(sites::kGuidParseFormat);
  parsed.Data1 = d1;
  parsed.Data2 = static_cast<uint16_t>(d2);
  parsed.Data3 = static_cast<uint16_t>(d3);
  *this = parsed;
}

void Guid::Flatten(uint8_t*& cursor, const uint8_t* end) const {
  flattening::RequireRoom(cursor, end, 16);
  flattening::StoreU32(cursor, Data1);
  flattening::StoreU16(cursor + 4, Data2);
  flattening::StoreU16(cursor + 6, Data3);
  std::memcpy(cursor + 8, Data4, 8);
  cursor += 16;
}

void Guid::Unflatten(const uint8_t*& cursor, const uint8_t* end) {
  flattening::RequireBytes(cursor, end, 16);
  Data1 = flattening::LoadU32(cursor);
  Data2 = flattening::LoadU16(cursor + 4);
  Data3 = flattening::LoadU16(cursor + 6);
  std::memcpy(Data4, cursor + 8, 8);
  cursor += 16;
}

}  // namespace zel
}  // namespace vq

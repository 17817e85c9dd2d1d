/*
 * Turns IP addresses between text, socket structures, flattened records and a small value type.
 * The text overloads of TryParse all lead to the one taking a pointer range, which picks the IPv6
 * or IPv4 parser, and Parse only adds the exception. Parsing, family conversion and unflattening
 * build a separate value and assign it at the end, so a half-read address never shows.
 * AddressLength decides how many bytes are copied, compared or written for a family, and gives 0
 * for the empty address.
 */
#include "vq/zel/osdep/IPAddress.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstring>

#include "vq/zel/Flattening.h"
#include "vq/zel/MakeLower.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/exception.h"
#include "vq/zel/osdep/InterfaceNames.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

const uint8_t kIPv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const uint8_t kIPv6AllNodes[16] = {0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// The first 12 bytes of ::ffff:a.b.c.d; the IPv4 address fills the last 4.
const uint8_t kIPv4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
// Long enough for either family, so it serves both as the "any" address and as the operand of
// IsAny.
const uint8_t kZeros[16] = {};

// ---- parsing: digits only, never a sign, blank or "0x" ----

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal numbers 0 to 255 separated by '.', filling the whole of [p, end).
bool ParseIPv4(const char* p, const char* end, uint8_t out[4]) {
  // Leading zeros are accepted and stay decimal, so "010" is 10. On failure, out may already hold
  // the earlier parts.
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return false;  // every piece needs a digit
    uint32_t value = 0;
    do {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      // Testing after each digit keeps value at 2559 or less, so a long run of digits cannot
      // overflow.
      if (value > 255) return false;
      ++p;
    } while (p != end && *p >= '0' && *p <= '9');
    out[part] = static_cast<uint8_t>(value);
  }
  // Text left over after the fourth number, as in "1.2.3.4.5", is refused.
  return p == end;
}

// A decimal scope id: digits only, at most 32 bits.
bool ParseScopeNumber(const char* p, const char* end, uint32_t& scope) {
  if (p == end) return false;
  uint64_t value = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // The test runs per digit, so the 64-bit value cannot wrap before an id such as 4294967296 is
    // refused.
    if (value > 0xFFFFFFFFu) return false;
  }
  scope = static_cast<uint32_t>(value);
  return true;
}

// A view into the text being parsed: it owns nothing and is not NUL-terminated.
struct Piece {
  const char* begin;
  uint32_t length;
};

// Works in steps: cut off the zone, split at ':', check the empty pieces, work out how many bytes
// "::" covers, then fill out backwards. A failure can leave out and scope partly written, so
// callers pass scratch storage.
bool ParseIPv6(const char* text, const char* end, uint8_t out[16], uint32_t& scope) {
  scope = 0;
  const char* percent = nullptr;
  for (const char* p = end; p != text;) {
    if (*--p == '%') {
      percent = p;
      break;
    }
  }
  if (percent != nullptr) {
    const char* zone = percent + 1;
    if (zone == end) return false;
    // The name is tried before the number, so a zone made of digits that names an interface takes
    // that interface's index.
    if (!InterfaceNameToIndex(zone, end, scope) && !ParseScopeNumber(zone, end, scope)) {
      return false;
    }
    // From here on the text ends before '%', so the zone never reaches the group parser.
    end = percent;
  }

  // Split at ':', keeping empty pieces: 3 to 8 of them.
  Piece pieces[8];
  int n = 0;
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (p == end || *p == ':') {
      // Refuses a ninth piece before it would be written past the array.
      if (n == 8) return false;
      pieces[n++] = Piece{start, static_cast<uint32_t>(p - start)};
      if (p == end) break;
      start = p + 1;
    }
  }
  // "::" alone splits into three empty pieces and "::1" into two empty ones and "1", so fewer than
  // three pieces cannot be an address.
  if (n < 3) return false;

  // One empty piece inside stands for "::". An empty first or last piece is only the outer half
  // of a leading or trailing "::"; a lone ':' at either end is refused.
  int inner = -1;
  for (int i = 1; i < n - 1; ++i) {
    if (pieces[i].length == 0) {
      // A second empty inner piece means two "::" or a ":::", where the split of zeros would be
      // ambiguous.
      if (inner >= 0) return false;
      inner = i;
    }
  }
  if (pieces[0].length == 0 && pieces[1].length != 0) return false;
  if (pieces[n - 1].length == 0 && pieces[n - 2].length != 0) return false;

  // The bytes "::" stands for: 16 less what the other pieces fill.
  int zeros = pieces[0].length == 0 ? 16 : (pieces[0].length <= 4 ? 14 : 12);
  for (int i = 1; i < n; ++i) {
    if (pieces[i].length > 4) {
      zeros -= 4;
    } else if (pieces[i].length > 0) {
      zeros -= 2;
    }
  }

  // Fill from the end, last piece first.
  int pos = 16;
  // With "2001:db8::1", the 1 takes pos from 16 to 14, the zeros take it to 4, and the two leading
  // groups take it to 0.
  for (int i = n - 1; i >= 0; --i) {
    const Piece& piece = pieces[i];
    if (piece.length > 4) {
      // A dotted IPv4 tail, only as the last piece.
      if (i != n - 1 || pos < 4 || !ParseIPv4(piece.begin, piece.begin + piece.length, out + pos - 4)) {
        return false;
      }
      pos -= 4;
    } else if (piece.length > 0) {
      // Catches too many bytes: seven groups before a dotted tail would need 18, and the first
      // group finds pos at 0.
      if (pos < 2) return false;
      uint32_t value = 0;
      for (uint32_t k = 0; k < piece.length; ++k) {
        const int digit = HexDigit(piece.begin[k]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint32_t>(digit);
      }
      // The low byte goes first because pos moves backwards; the result is in network order.
      out[--pos] = static_cast<uint8_t>(value);
      out[--pos] = static_cast<uint8_t>(value >> 8);
    } else if (i == inner) {
      // "::" stands for one or more whole zero groups.
      if (zeros < 2 || zeros > pos) return false;
      for (int k = 0; k < zeros; ++k) out[--pos] = 0;
    }
  }
  // Too few groups without "::" leave a gap at the front: seven groups stop at pos 2 and are
  // refused.
  return pos == 0;
}

// ---- text form ----

wchar_t* WriteDecimal(wchar_t* p, uint32_t value) {
  // Ten digits hold the largest 32-bit value, 4294967295. They are produced lowest first and then
  // copied out in reverse.
  wchar_t digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

wchar_t* WriteHexGroup(wchar_t* p, uint32_t group) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const uint32_t digit = (group >> shift) & 0xFu;
    // Skips leading zeros but keeps inner ones, so 0x0201 gives "201"; the shift == 0 case makes a
    // zero group print as "0".
    if (digit != 0 || started || shift == 0) {
      *p++ = kHex[digit];
      started = true;
    }
  }
  return p;
}

}  // namespace

// Does no checks: bytes must hold the full length of the family. Starting from an empty address
// leaves the unused bytes and the scope at 0.
IPAddress IPAddress::FromBytes(const uint8_t* bytes, Family family) noexcept {
  IPAddress a;
  std::memcpy(a.bytes_, bytes, AddressLength(family));
  a.family_ = family;
  return a;
}

IPAddress::IPAddress(const void* bytes, uint32_t length, int32_t family) {
  // Family none is refused here too; an empty address comes from the default constructor.
  if (family != kFamilyIPv4 && family != kFamilyIPv6) {
    exception::Throw<exception::InvalidArgument>(sites::kIPAddressBadFamily);
  }
  if (bytes == nullptr || length != AddressLength(family)) {
    exception::Throw<exception::InvalidArgument>(sites::kIPAddressBadLength);
  }
  std::memcpy(bytes_, bytes, length);
  family_ = static_cast<int8_t>(family);
}

IPAddress::IPAddress(const sockaddr* address, uint32_t length) {
  // The family field itself must lie within the given length before it is read.
  if (address == nullptr || length < offsetof(sockaddr, sa_family) + sizeof(sa_family_t)) {
    exception::Throw<exception::InvalidArgument>(sites::kIPAddressBadSockaddrFamily);
  }
  sa_family_t family;
  // Copied out with memcpy, as are the structures below, so the caller's buffer needs no
  // particular alignment.
  std::memcpy(&family, reinterpret_cast<const uint8_t*>(address) + offsetof(sockaddr, sa_family),
              sizeof family);
  switch (family) {
    case AF_INET: {
      if (length < sizeof(sockaddr_in)) {
        exception::Throw<exception::InvalidArgument>(sites::kIPAddressShortSockaddrIn);
      }
      sockaddr_in in;
      std::memcpy(&in, address, sizeof in);
      std::memcpy(bytes_, &in.sin_addr, 4);
      family_ = kFamilyIPv4;
      break;
    }
    case AF_INET6: {
      if (length < sizeof(sockaddr_in6)) {
        exception::Throw<exception::InvalidArgument>(sites::kIPAddressShortSockaddrIn6);
      }
      sockaddr_in6 in6;
      std::memcpy(&in6, address, sizeof in6);
      std::memcpy(bytes_, &in6.sin6_addr, 16);
      scopeId_ = in6.sin6_scope_id;
      family_ = kFamilyIPv6;
      break;
    }
    // Nothing is assigned, so the member initializers leave the empty address.
    case AF_UNSPEC:
      break;
    default:
      exception::Throw<exception::InvalidArgument>(sites::kIPAddressBadSockaddrFamily);
  }
}

IPAddress IPAddress::IPv4Any() noexcept { return FromBytes(kZeros, kFamilyIPv4); }
IPAddress IPAddress::IPv4Loopback() noexcept {
  const uint8_t b[4] = {127, 0, 0, 1};
  return FromBytes(b, kFamilyIPv4);
}
IPAddress IPAddress::IPv4Broadcast() noexcept {
  const uint8_t b[4] = {255, 255, 255, 255};
  return FromBytes(b, kFamilyIPv4);
}
IPAddress IPAddress::IPv6Any() noexcept { return FromBytes(kZeros, kFamilyIPv6); }
IPAddress IPAddress::IPv6Loopback() noexcept { return FromBytes(kIPv6Loopback, kFamilyIPv6); }
IPAddress IPAddress::IPv6AllNodes() noexcept { return FromBytes(kIPv6AllNodes, kFamilyIPv6); }

uint32_t IPAddress::AddressLength(int32_t family) noexcept {
  return family == kFamilyIPv4 ? 4 : family == kFamilyIPv6 ? 16 : 0;
}

uint32_t IPAddress::ToSocketAddress(sockaddr* buffer, uint32_t length) const {
  switch (family_) {
    case kFamilyIPv4: {
      if (buffer == nullptr || length < sizeof(sockaddr_in)) {
        exception::Throw<exception::InvalidArgument>(sites::kIPAddressRoomSockaddrIn);
      }
      sockaddr_in in;
      // Zeroing first also leaves the port at 0, which the caller fills in if it needs one.
      std::memset(&in, 0, sizeof in);
      in.sin_family = AF_INET;
      std::memcpy(&in.sin_addr, bytes_, 4);
      std::memcpy(buffer, &in, sizeof in);
      return sizeof in;
    }
    case kFamilyIPv6: {
      if (buffer == nullptr || length < sizeof(sockaddr_in6)) {
        exception::Throw<exception::InvalidArgument>(sites::kIPAddressRoomSockaddrIn6);
      }
      sockaddr_in6 in6;
      std::memset(&in6, 0, sizeof in6);
      in6.sin6_family = AF_INET6;
      std::memcpy(&in6.sin6_addr, bytes_, 16);
      in6.sin6_scope_id = scopeId_;
      std::memcpy(buffer, &in6, sizeof in6);
      return sizeof in6;
    }
    default: {
      if (buffer == nullptr || length < sizeof(sockaddr_in)) {
        exception::Throw<exception::InvalidArgument>(sites::kIPAddressRoomSockaddrEmpty);
      }
      // Unlike the other two cases, this clears all length bytes, which may be more than the size
      // returned.
      std::memset(buffer, 0, length);
      const sa_family_t unspec = AF_UNSPEC;
      std::memcpy(reinterpret_cast<uint8_t*>(buffer) + offsetof(sockaddr, sa_family), &unspec,
                  sizeof unspec);
      return sizeof(sockaddr_in);
    }
  }
}

uint32_t IPAddress::ToUInt32() const {
  if (family_ != kFamilyIPv4) exception::Throw<exception::InvalidOperation>(sites::kIPAddressNotIPv4);
  uint32_t value;
  std::memcpy(&value, bytes_, 4);
  return value;
}

bool IPAddress::ToIPv4() noexcept {
  if (family_ == kFamilyIPv4) return true;
  if (family_ != kFamilyIPv6) return false;
  // The special addresses and the mapped form cannot overlap, so at most one branch applies.
  // Building a new value also drops the IPv6 scope id.
  IPAddress converted;
  if (IsAny()) {
    converted = IPv4Any();
  } else if (IsLoopback()) {
    converted = IPv4Loopback();
  } else if (IsAllNodes()) {
    converted = IPv4Broadcast();
  } else if (IsIPv4Mapped()) {
    converted = FromBytes(bytes_ + 12, kFamilyIPv4);
  } else {
    return false;
  }
  *this = converted;
  return true;
}

bool IPAddress::ToIPv6() noexcept {
  if (family_ == kFamilyIPv6) return true;
  if (family_ != kFamilyIPv4) return false;
  IPAddress converted;
  if (IsAny()) {
    converted = IPv6Any();
  } else if (IsLoopback()) {
    converted = IPv6Loopback();
  } else if (IsAllNodes()) {
    converted = IPv6AllNodes();
  } else {
    uint8_t mapped[16];
    std::memcpy(mapped, kIPv4MappedPrefix, 12);
    std::memcpy(mapped + 12, bytes_, 4);
    converted = FromBytes(mapped, kFamilyIPv6);
  }
  *this = converted;
  return true;
}

bool IPAddress::IsLoopback() const noexcept {
  if (family_ == kFamilyIPv4) return bytes_[0] == 127;
  return family_ == kFamilyIPv6 && std::memcmp(bytes_, kIPv6Loopback, 16) == 0;
}

bool IPAddress::IsLinkLocal() const noexcept {
  if (family_ == kFamilyIPv4) return bytes_[0] == 169 && bytes_[1] == 254;
  // The mask keeps the top two bits of the second byte, so fe80 through febf match and fec0 does
  // not.
  return family_ == kFamilyIPv6 && bytes_[0] == 0xFE && (bytes_[1] & 0xC0) == 0x80;
}

bool IPAddress::IsMulticast() const noexcept {
  if (family_ == kFamilyIPv4) return bytes_[0] >= 224 && bytes_[0] <= 239;
  return family_ == kFamilyIPv6 && bytes_[0] == 0xFF;
}

bool IPAddress::IsIPv4Mapped() const noexcept {
  return family_ == kFamilyIPv6 && std::memcmp(bytes_, kIPv4MappedPrefix, 12) == 0;
}

bool IPAddress::IsAllNodes() const noexcept {
  if (family_ == kFamilyIPv4) {
    return bytes_[0] == 255 && bytes_[1] == 255 && bytes_[2] == 255 && bytes_[3] == 255;
  }
  return family_ == kFamilyIPv6 && std::memcmp(bytes_, kIPv6AllNodes, 16) == 0;
}

bool IPAddress::IsAny() const noexcept {
  // The family test is needed because comparing zero bytes reports equality, which would make the
  // empty address count as "any".
  return family_ != kFamilyNone && std::memcmp(bytes_, kZeros, GetAddressLength()) == 0;
}

int IPAddress::Compare(const IPAddress& other) const noexcept {
  if (family_ != other.family_) return family_ < other.family_ ? -1 : 1;
  return std::memcmp(bytes_, other.bytes_, GetAddressLength());
}

bool IPAddress::TryParse(const char* first, const char* last) {
  *this = IPAddress();
  // Two null pointers also count as empty text, so a null C string gives the empty address and
  // true.
  if (first == last) return true;
  if (first == nullptr || last < first) return false;
  bool colon = false, dot = false;
  for (const char* p = first; p != last; ++p) {
    if (*p == ':') colon = true;
    if (*p == '.') dot = true;
  }
  IPAddress parsed;
  if (colon && ParseIPv6(first, last, parsed.bytes_, parsed.scopeId_)) {
    parsed.family_ = kFamilyIPv6;
  } else if (dot) {
    // Clears whatever a failed ParseIPv6 left behind. Text with a ':' still fails here, since
    // ParseIPv4 accepts only digits and dots.
    std::memset(parsed.bytes_, 0, sizeof parsed.bytes_);
    parsed.scopeId_ = 0;
    if (ParseIPv4(first, last, parsed.bytes_)) parsed.family_ = kFamilyIPv4;
  }
  if (parsed.family_ == kFamilyNone) return false;
  *this = parsed;
  return true;
}

bool IPAddress::TryParse(const char* text) {
  return TryParse(text, text == nullptr ? text : text + std::strlen(text));
}

bool IPAddress::TryParse(const NarrowString& text) { return TryParse(text.Begin(), text.End()); }

bool IPAddress::TryParse(const WideString& text) {
  NarrowString narrow;
  try {
    // A failed conversion is reported like any other unparsable text, as false with an empty
    // address.
    narrow = NarrowString(text);
  } catch (const exception::Exception&) {
    *this = IPAddress();
    return false;
  }
  return TryParse(narrow);
}

void IPAddress::Parse(const char* text) {
  // TryParse has already emptied this address when the exception is thrown.
  if (!TryParse(text)) exception::Throw<exception::InvalidArgument>(sites::kIPAddressParse);
}

void IPAddress::Parse(const NarrowString& text) {
  if (!TryParse(text)) exception::Throw<exception::InvalidArgument>(sites::kIPAddressParse);
}

void IPAddress::Parse(const WideString& text) {
  if (!TryParse(text)) exception::Throw<exception::InvalidArgument>(sites::kIPAddressParse);
}

WideString IPAddress::ToString(bool numericScope) const {
  wchar_t buffer[64];  // "ffff:...:ffff" is 39, '%' and a 10-digit scope fit too
  wchar_t* p = buffer;
  if (family_ == kFamilyIPv4) {
    for (int i = 0; i < 4; ++i) {
      if (i > 0) *p++ = L'.';
      p = WriteDecimal(p, bytes_[i]);
    }
    return WideString(buffer, static_cast<uint32_t>(p - buffer));
  }
  if (family_ != kFamilyIPv6) return WideString();

  uint32_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint32_t>(bytes_[2 * i] << 8 | bytes_[2 * i + 1]);
  // The first longest run of two or more zero groups.
  int runStart = -1, runLength = 1;
  // runLength starts at 1, so a lone zero group is never shortened, and the strict comparison
  // keeps the earlier of two equal runs: 2001:db8:0:0:1:0:0:1 prints as "2001:db8::1:0:0:1".
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > runLength) {
      runStart = i;
      runLength = j - i;
    }
    i = j;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == runStart) {
      *p++ = L':';
      *p++ = L':';
      // Together with the loop's own increment this lands on the first group after the run.
      i += runLength - 1;
      continue;
    }
    // The group right after "::" needs no further colon. Without a run, runStart + runLength is 0,
    // so the second test changes nothing.
    if (i > 0 && i != runStart + runLength) *p++ = L':';
    p = WriteHexGroup(p, groups[i]);
  }
  if (scopeId_ == 0) return WideString(buffer, static_cast<uint32_t>(p - buffer));

  *p++ = L'%';
  WideString name;
  // The name is appended to a string and not written into buffer, whose size allows only for a
  // decimal id.
  if (!numericScope && InterfaceIndexToName(scopeId_, name)) {
    WideString text(buffer, static_cast<uint32_t>(p - buffer));
    MakeLower(name);
    text.Append(name);
    return text;
  }
  p = WriteDecimal(p, scopeId_);
  return WideString(buffer, static_cast<uint32_t>(p - buffer));
}

void IPAddress::Flatten(uint8_t*& cursor, const uint8_t* end) const {
  const uint32_t size = FlattenedSize();
  // The room check comes before the first write, so a record that does not fit leaves the cursor
  // where it was.
  flattening::RequireRoom(cursor, end, size);
  uint8_t* p = cursor;
  flattening::StoreU16(p, static_cast<uint16_t>(size));
  p[2] = 0;
  p[3] = static_cast<uint8_t>(family_);
  std::memcpy(p + 4, bytes_, GetAddressLength());
  // The scope follows the 4 header bytes and 16 address bytes, which makes an IPv6 record 24 bytes
  // long. A scope set on an IPv4 address is not stored.
  if (family_ == kFamilyIPv6) flattening::StoreU32(p + 20, scopeId_);
  cursor += size;
}

void IPAddress::Unflatten(const uint8_t*& cursor, const uint8_t* end) {
  // The size field must be known to be present before it is read; only then can the whole record
  // be checked.
  flattening::RequireBytes(cursor, end, 2);
  const uint32_t size = flattening::LoadU16(cursor);
  flattening::RequireBytes(cursor, end, size);
  // A smaller record would not contain the family byte at offset 3.
  if (size < 4) exception::ThrowWithoutLocation<exception::DeserializationError>();
  const int8_t family = static_cast<int8_t>(cursor[3]);
  IPAddress read;
  // For an unknown family, read stays empty and the size is not compared, so the record can still
  // be stepped over.
  if (family == kFamilyIPv4 || family == kFamilyIPv6 || family == kFamilyNone) {
    IPAddress sized;
    sized.family_ = family;
    // The record's own size covers the IPv6 scope id; it must match the family exactly.
    if (size != sized.FlattenedSize()) {
      exception::ThrowWithoutLocation<exception::DeserializationError>();
    }
    read.family_ = family;
    std::memcpy(read.bytes_, cursor + 4, AddressLength(family));
    if (family == kFamilyIPv6) read.scopeId_ = flattening::LoadU32(cursor + 20);
  }
  *this = read;
  cursor += size;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

// IPAddress: one IPv4 or IPv6 address with an IPv6 scope, as a plain value.
//
// Parses and prints the usual text forms (dotted decimal; IPv6 with "::" compression, an embedded
// IPv4 tail and a "%" zone), converts to and from socket addresses, maps between IPv4 and IPv6,
// classifies addresses and flattens into a byte buffer. The host cache (HostInfo) keeps its
// addresses in this type.
//
// Fields: 16 address bytes in network order (IPv4 uses the first 4, the rest stay 0), the IPv6
// scope id (interface index, 0 for none) and the family (none, IPv4, IPv6). The empty address is
// family none with everything 0.
//
// Flattened form (Flattening.h conventions, sizes and scope in the controller's byte order):
//   u16 record size (4 none, 8 IPv4, 24 IPv6), u8 0, u8 family, [4 or 16 address bytes],
//   [u32 scope id, IPv6 only]
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

class IPAddress {
 public:
  enum Family : int8_t { kFamilyNone = 0, kFamilyIPv4 = 1, kFamilyIPv6 = 2 };

  // The empty address.
  IPAddress() noexcept = default;
  // An address from its bytes: family must be kFamilyIPv4 or kFamilyIPv6, else InvalidArgument
  // (vq/zel/osdep/IPAddress, line 247); length must be 4 or 16 to match, else InvalidArgument
  // (line 251). Scope 0.
  IPAddress(const void* bytes, uint32_t length, int32_t family);
  // An address from a socket address of length bytes: AF_INET needs at least
  // sizeof(sockaddr_in) (else line 266), AF_INET6 at least sizeof(sockaddr_in6) (else line 277)
  // and takes the scope id; AF_UNSPEC gives the empty address. Any other family, a null address
  // or one too short to hold its family throws InvalidArgument (line 295).
  IPAddress(const sockaddr* address, uint32_t length);

  static IPAddress Empty() noexcept { return IPAddress(); }
  static IPAddress IPv4Any() noexcept;        // 0.0.0.0
  static IPAddress IPv4Loopback() noexcept;   // 127.0.0.1
  static IPAddress IPv4Broadcast() noexcept;  // 255.255.255.255
  static IPAddress IPv6Any() noexcept;        // ::
  static IPAddress IPv6Loopback() noexcept;   // ::1
  static IPAddress IPv6AllNodes() noexcept;   // ff02::1

  // ---- fields ----

  Family GetFamily() const noexcept { return static_cast<Family>(family_); }
  bool IsEmpty() const noexcept { return family_ == kFamilyNone; }
  // The 16 address bytes (the first 4 for IPv4).
  const uint8_t* GetBytes() const noexcept { return bytes_; }
  // 4, 16 or 0.
  uint32_t GetAddressLength() const noexcept { return AddressLength(family_); }
  static uint32_t AddressLength(int32_t family) noexcept;
  uint32_t GetScopeId() const noexcept { return scopeId_; }
  void SetScopeId(uint32_t scopeId) noexcept { scopeId_ = scopeId; }

  // ---- conversions ----

  // Writes the socket address into buffer and returns the length used: IPv4 a zeroed sockaddr_in
  // (needs sizeof(sockaddr_in), else InvalidArgument line 592), IPv6 a zeroed sockaddr_in6 with the
  // scope id (needs sizeof(sockaddr_in6), else line 604), the empty address the whole buffer zeroed
  // with AF_UNSPEC (needs sizeof(sockaddr_in), else line 621; returns that size).
  uint32_t ToSocketAddress(sockaddr* buffer, uint32_t length) const;
  // An IPv4 address's 4 bytes as stored (network order) in a uint32. Other families throw
  // InvalidOperation (line 579).
  uint32_t ToUInt32() const;
  // In place; true when the address is or became IPv4: :: becomes 0.0.0.0, ::1 127.0.0.1, ff02::1
  // 255.255.255.255 and an IPv4-mapped address its IPv4 part (scope 0). Other IPv6 addresses and the
  // empty address stay as they are, with false.
  bool ToIPv4() noexcept;
  // In place; false only for the empty address. An IPv4 address becomes :: (0.0.0.0), ::1 (any
  // 127.x.y.z), ff02::1 (255.255.255.255) or ::ffff:a.b.c.d.
  bool ToIPv6() noexcept;

  // ---- classification ----

  bool IsLoopback() const noexcept;     // IPv4 127/8; IPv6 exactly ::1
  bool IsLinkLocal() const noexcept;    // IPv4 169.254/16; IPv6 fe80::/10
  bool IsMulticast() const noexcept;    // IPv4 224/4; IPv6 ff00::/8
  bool IsIPv4Mapped() const noexcept;   // IPv6 ::ffff:0:0/96
  bool IsAllNodes() const noexcept;     // IPv4 255.255.255.255; IPv6 exactly ff02::1
  bool IsAny() const noexcept;          // IPv4 0.0.0.0; IPv6 ::

  // ---- comparison: family first (none < IPv4 < IPv6), then the family's bytes unsigned; the
  // scope id is not compared ----

  int Compare(const IPAddress& other) const noexcept;
  friend bool operator==(const IPAddress& a, const IPAddress& b) noexcept {
    return a.Compare(b) == 0;
  }
  friend bool operator!=(const IPAddress& a, const IPAddress& b) noexcept {
    return a.Compare(b) != 0;
  }
  friend bool operator<(const IPAddress& a, const IPAddress& b) noexcept {
    return a.Compare(b) < 0;
  }

  // ---- text ----

  // Parses the text into this address and returns true, or leaves the address empty and returns
  // false. Empty text gives the empty address and true. Text with ':' is IPv6: groups of 1 to 4 hex
  // digits, one "::" for two or more zero groups, an optional dotted IPv4 tail, and an optional
  // zone after the last '%' that names an interface or gives its index in decimal. Otherwise text
  // with '.' is IPv4: four decimal numbers 0 to 255. Numbers are digits only: no sign, blank or
  // "0x". The wide form converts to the locale's code set first.
  bool TryParse(const char* first, const char* last);
  bool TryParse(const char* text);
  bool TryParse(const NarrowString& text);
  bool TryParse(const WideString& text);
  // TryParse, throwing InvalidArgument (line 302) where it gives false.
  void Parse(const char* text);
  void Parse(const NarrowString& text);
  void Parse(const WideString& text);

  // The text form: empty for the empty address; IPv4 dotted decimal; IPv6 as lower-case hex groups
  // with the first longest run of two or more zero groups written "::", then, for a scope id other
  // than 0, '%' and the interface's name, or the id in decimal when numericScope is set or the
  // index has no name.
  WideString ToString(bool numericScope = false) const;

  // ---- flattened form ----

  uint32_t FlattenedSize() const noexcept { return 4 + GetAddressLength() + (family_ == kFamilyIPv6 ? 4 : 0); }
  // BufferOverflow (no location) unless the whole record fits; the cursor moves past it.
  void Flatten(uint8_t*& cursor, const uint8_t* end) const;
  // Reads one record. The cursor moves past exactly the record's size, so the item after it is
  // read from the right place. A size below 4, beyond the bytes left, or other than the family's
  // record size throws DeserializationError, leaving this address and the cursor unchanged. A
  // family other than 0, 1 and 2 gives the empty address (the record is skipped).
  void Unflatten(const uint8_t*& cursor, const uint8_t* end);

 private:
  static IPAddress FromBytes(const uint8_t* bytes, Family family) noexcept;

  uint8_t bytes_[16] = {};
  uint32_t scopeId_ = 0;
  int8_t family_ = kFamilyNone;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

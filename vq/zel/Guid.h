// Guid: a 16-byte globally unique identifier as a plain value.
//
// Fields Data1 (u32), Data2 (u16), Data3 (u16) and Data4 (8 bytes), nothing else: copying copies the
// 16 bytes. A default-constructed Guid holds the library's default identifier
// {5DCB1616-8ADE-4496-8D70-895D84034A17}; the all-zero value is not special. Comparison is memcmp of
// the 16 bytes in memory order. The text form is braced upper-case hexadecimal (38 characters); the
// flattened form is the 16 bytes with Data1 to Data3 in the controller's byte order.
//
// Generate makes time-based (version 1) identifiers: a 60-bit count of 100 ns since 1582-10-15
// that follows the monotonic clock from a real-time start, a 14-bit clock sequence and the first
// network adapter's MAC as the node. The generator is process-wide and locked, so threads never
// get the same value; its clock sequence is drawn from the system's random source in every
// process (again in a forked child, different from the parent's), so that processes on one host
// do not repeat each other's values.
//
// Generate is the one operation that needs the system (clock, random source, adapter list): it is
// defined in the OS layer (vq/zel/osdep/GuidGeneration.cpp, library vqzel), so code that links only
// the core (vqzelcore) cannot call it.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {

class Guid {
 public:
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  // The default identifier.
  Guid() noexcept;
  // Parses text (see Parse).
  explicit Guid(const WideString& text);
  Guid(const Guid& other) noexcept = default;
  Guid& operator=(const Guid& other) noexcept = default;
  ~Guid() = default;

  void Swap(Guid& other) noexcept;
  static constexpr uint32_t Size() noexcept { return 16; }
  bool IsDefault() const noexcept;

  friend bool operator==(const Guid& a, const Guid& b) noexcept { return Compare(a, b) == 0; }
  friend bool operator!=(const Guid& a, const Guid& b) noexcept { return Compare(a, b) != 0; }
  friend bool operator<(const Guid& a, const Guid& b) noexcept { return Compare(a, b) < 0; }

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits, numbers most significant first.
  WideString ToString() const;
  // Sets the value from the text form; digits in either case. A text of other than 38 characters
  // throws BadGuidString (vq/zel/Guid, line 222), any character out of place BadGuidString
  // (line 245); the value changes only on success.
  void Parse(const WideString& text);

  // The 16-byte flattened form; fewer than 16 bytes of room throws BufferOverflow, fewer than 16 to
  // read DeserializationError (no location); the cursor moves only on success.
  uint32_t FlattenedSize() const noexcept { return 16; }
  void Flatten(uint8_t*& cursor, const uint8_t* end) const;
  void Unflatten(const uint8_t*& cursor, const uint8_t* end);

  // Replaces the value by a new version-1 identifier. Thread-safe. In the OS layer (see above).
  void Generate();

 private:
  static int Compare(const Guid& a, const Guid& b) noexcept;
};

}  // namespace zel
}  // namespace vq

// Text and address fields of the device-configuration packets.
//
// A text field of `width` bytes holds a shorter text with its terminating NUL and zeros after it, and
// a text of `width` or more characters as its first `width` characters without a terminator. A reader
// takes the bytes up to the first NUL, or all of them. Address words hold an IPv4 address as a
// host-order number whose most significant byte is the first number of the dotted text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ph_host {
namespace fields {

// Writes `text` into the field by the text rule; its size counts, embedded NULs included.
void WriteText(uint8_t* field, size_t width, const std::string& text);

// The field's bytes up to the first NUL, at most `width` of them.
std::string ReadText(const uint8_t* field, size_t width);

// A bounded C-string copy: the text up to its first NUL, at most `count` bytes, the rest of the
// `count` bytes zero; no terminator when the text fills them.
void CopyBounded(uint8_t* field, size_t count, const std::string& text);

// The platform's inet_addr rules, in host order: a text that does not parse gives 0xFFFFFFFF.
uint32_t ParseAddress(const std::string& text);

// Dotted text of a host-order address.
std::string FormatAddress(uint32_t address);

}  // namespace fields
}  // namespace ph_host

// Reading a controller's TXT record, and the version rule that decides whether its addresses are
// queried.
#pragma once

#include <cstdint>

#include "discovery/zdp/DiscoveryTypes.h"

namespace zdp {

// Replaces the map's contents with the record's items: each key (up to 255 bytes) with its value
// decoded from UTF-8 to UTF-16 (up to its first NUL; a key without a value gets empty text). An
// item that cannot be read, or whose value is not UTF-8 this build decodes (malformed, or beyond
// the Basic Multilingual Plane), is left out and the others are kept. Throws only std::bad_alloc
// (the map's own memory).
void ReadTxtRecord(uint16_t length, const void* record, TxtValueMap& map);

// The version rule. Without a "version" item, or without a first "."-separated part in it, true.
// Otherwise major and minor are read as lenient signed decimals (leading white space and one sign
// allowed, reading stops at the first non-digit, no digits give 0), and the result is false when
// major * 65536 + minor, as an unsigned 32-bit value, is below 0x50001 (a version before 5.1).
// A part whose digits exceed 32 bits counts as no version: true. Never throws.
bool ShouldQueryAddresses(const TxtValueMap& map);

}  // namespace zdp

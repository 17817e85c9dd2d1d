// Conversions between network interface indexes and names (if_indextoname, if_nametoindex).
//
// IPv6 zones name an interface ("fe80::1%eth0") or give its index; the address type and the host
// cache convert between the two here. Each call asks the system; nothing is cached.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// The name of the interface with that index: true and the name, or false and empty text.
bool InterfaceIndexToName(uint32_t index, NarrowString& name);
bool InterfaceIndexToName(uint32_t index, WideString& name);

// The index of the interface with that name: true and the index, or false and 0. The wide form
// converts the name to the locale's code set; a name that does not convert exactly (a character
// the code set lacks would become '?') or that holds a NUL names no interface.
bool InterfaceNameToIndex(const NarrowString& name, uint32_t& index);
bool InterfaceNameToIndex(const WideString& name, uint32_t& index);
// The same for the bytes [first, last) of a narrow name.
bool InterfaceNameToIndex(const char* first, const char* last, uint32_t& index);

}  // namespace osdep
}  // namespace zel
}  // namespace vq

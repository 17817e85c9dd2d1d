// LoadRegistryInterface: loads the portable-registry library and obtains its entry object.
#pragma once

#include <memory>

#include "PortableRegistry.h"
#include "vq/zel/StatusChain.h"
#include "vq/zel/StringBase.h"
#include "vq/zel/osdep/LibraryObject.h"

namespace vq {
namespace migration {

using RegistryLibrary = zel::LibraryObject<portableRegistry::publicInterface::RegistryInterface>;

// The directory tried first for a library name that does not begin with '/'.
constexpr const wchar_t* kRegistryLibraryDirectory = L"/usr/local/vqsys/share/portableRegistry";

// Loads the library (immediate, global binding; unloaded when the result goes) and calls its factory
// with version 2. A relative name is tried in kRegistryLibraryDirectory first, then as it is; an
// absolute one only as it is. Returns the library with its entry object, or null; the status tells
// why (0x8ABC7021 for a missing library or symbol, the factory's own status otherwise). A
// std::exception from the factory leaves as a CopiedException, since the library is unloaded.
std::unique_ptr<RegistryLibrary> LoadRegistryInterface(const zel::WideString& libraryPath,
                                                       zel::StatusChain& status);

}  // namespace migration
}  // namespace vq

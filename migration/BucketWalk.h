// The migration run's walk of the registry's uninstall bucket into an InstalledFileTable.
//
// Each function returns null when its part was read, or the message of the failure that ends the
// run (the registry's status then tells nothing more). The walk stops at the first failure: a
// negative status, an answer of true without a key (the rest would be left unread and deleted with
// the bucket), a file list that is missing or of another type, or a name or path the XML database
// cannot hold (DatabaseText.h). A std::exception from the registry passes through; every object
// taken is released on every way out.
#pragma once

#include "PortableRegistry.h"
#include "migration/InstalledFileTable.h"
#include "vq/zel/InterfaceRef.h"
#include "vq/zel/StatusChain.h"

namespace vq {
namespace migration {

// The message of a failed enumeration, and of text the database cannot hold.
constexpr const char* kCopyFailed = "Failed to copy one or more items.";

// Reads one tarball's "fileList" (a string list) into tarballs under the tarball key's name,
// replacing a list stored under an equal name.
const char* ReadTarball(portableRegistry::publicInterface::RegistryHandle& handle,
                        const zel::WideString& path, TarballMap& tarballs,
                        zel::StatusChain& status);

// Reads every tarball of the package into tarballs.
const char* ReadPackage(portableRegistry::publicInterface::RegistryHandle& handle,
                        const zel::InterfaceRef<portableRegistry::publicInterface::RegistryKey>& package,
                        TarballMap& tarballs, zel::StatusChain& status);

// Reads every package of the bucket into table, under the package key's name.
const char* ReadBucket(portableRegistry::publicInterface::RegistryHandle& handle,
                       const zel::InterfaceRef<portableRegistry::publicInterface::RegistryKey>& bucket,
                       InstalledFileTable& table, zel::StatusChain& status);

}  // namespace migration
}  // namespace vq

// KeyEnumerationGuard: one enumeration of a registry key's children, for a scope.
#pragma once

#include "PortableRegistry.h"
#include "vq/zel/InterfaceRef.h"

namespace vq {
namespace migration {

class KeyEnumerationGuard {
 public:
  using RegistryKey = portableRegistry::publicInterface::RegistryKey;
  using EnumerationCookie = portableRegistry::publicInterface::EnumerationCookie;

  // Takes its own reference to the key and begins the enumeration with the run's status.
  KeyEnumerationGuard(const zel::InterfaceRef<RegistryKey>& key, zel::StatusChain& status)
      : key_(key), cookie_(key_->BeginEnumeration(status)) {}
  // Ends the enumeration with a status of its own, so that it ends even after a failure, then
  // releases the key. Its outcome is ignored, an exception from the registry included: this may
  // run while another one unwinds.
  ~KeyEnumerationGuard() {
    zel::StatusChain own;
    own.SetCode(0);
    try {
      key_->EndEnumeration(cookie_, own);
    } catch (...) {
    }
  }
  KeyEnumerationGuard(const KeyEnumerationGuard&) = delete;
  KeyEnumerationGuard& operator=(const KeyEnumerationGuard&) = delete;

  EnumerationCookie& Cookie() { return cookie_; }

 private:
  zel::InterfaceRef<RegistryKey> key_;
  EnumerationCookie cookie_;
};

}  // namespace migration
}  // namespace vq

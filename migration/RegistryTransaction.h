// RegistryTransaction: a registry transaction that is ended on every way out of its scope.
#pragma once

#include "PortableRegistry.h"
#include "vq/zel/Guid.h"
#include "vq/zel/InterfaceRef.h"

namespace vq {
namespace migration {

class RegistryTransaction {
 public:
  using RegistryHandle = portableRegistry::publicInterface::RegistryHandle;

  // Takes its own reference to the handle; the id starts as the default Guid, not active.
  explicit RegistryTransaction(const zel::InterfaceRef<RegistryHandle>& handle) : handle_(handle) {}
  // While active, ends the transaction with a status of its own whose outcome is ignored (after a
  // commit this does nothing more; before one it rolls back), then releases the handle. An
  // exception from the registry is ignored as well: this may run while another one unwinds.
  ~RegistryTransaction() {
    if (!active_) return;
    zel::StatusChain own;
    own.SetCode(0);
    try {
      handle_->EndTransaction(id_, own);
    } catch (...) {
    }
  }
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  zel::Guid& Id() { return id_; }
  void MarkActive() { active_ = true; }

 private:
  zel::InterfaceRef<RegistryHandle> handle_;
  zel::Guid id_;
  bool active_ = false;
};

}  // namespace migration
}  // namespace vq

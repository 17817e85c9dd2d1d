// LibraryObjectFactory: creates a reference-counted object from a shared library by calling the
// library's factory function, found by its symbol name.
//
// A factory function has the signature T* (unsigned long version, StatusChain& status); it returns
// a new object that holds no reference yet (RefCountedThreadSafePolicy) and reports in the status
// chain. Create looks the symbol up, calls it, and hands back the object in an InterfaceRef that
// holds the only reference, or null:
//   - a missing symbol (also in a library that did not load): status 0x8ABC7021, no message;
//   - a negative status: the object the function returned is released again;
//   - no object with a status that is not negative: status 0x80004005 (unspecified failure), no
//     message. A factory that gives nothing has failed, whatever status it left.
// The request is built on the stack for one call; the caller owns the status chain.
//
// Part of the OS layer (it loads code through SharedLibrary); its name stays in vq::zel.
#pragma once

#include <cstdint>

#include "vq/zel/InterfaceRef.h"
#include "vq/zel/RefCountedThreadSafePolicy.h"
#include "vq/zel/StatusChain.h"
#include "vq/zel/StringBase.h"
#include "vq/zel/exception.h"

namespace vq {
namespace zel {

namespace osdep {
class SharedLibrary;
}

class LibraryObjectFactory {
 public:
  // Keeps the version, the status chain and the symbol name (as the library exports it, e.g. a
  // mangled name), and resets the chain: no nested statuses, code 0x80004005, no message.
  LibraryObjectFactory(uint32_t version, StatusChain& status, const WideString& symbolName);

  template <class T = RefCountedThreadSafePolicy>
  InterfaceRef<T> Create(osdep::SharedLibrary& library) {
    using Factory = T* (*)(unsigned long, StatusChain&);
    void* symbol = FindFactory(library);
    if (symbol == nullptr) return InterfaceRef<T>();
    T* object = reinterpret_cast<Factory>(symbol)(version_, *status_);
    if (object == nullptr) {
      FactoryGaveNothing();
      return InterfaceRef<T>();
    }
    object->AddReference();
    if (status_->GetCode() < 0) {
      object->Release();
      return InterfaceRef<T>();
    }
    return InterfaceRef<T>(object);  // the reference taken above passes to the holder
  }

 private:
  // The factory's address, or null with the status set for a missing symbol.
  void* FindFactory(osdep::SharedLibrary& library);
  // Makes sure the status reports a failure when the factory returned no object.
  void FactoryGaveNothing() noexcept;

  uint32_t version_;
  StatusChain* status_;
  WideString symbolName_;
};

}  // namespace zel
}  // namespace vq

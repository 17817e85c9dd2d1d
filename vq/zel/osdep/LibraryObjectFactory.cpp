/*
 * Holds the parts of Create that do not depend on the object type: resetting the status, finding
 * the symbol and reporting an empty result. They write through status_, which points to the
 * caller's chain, so that chain must outlive this object.
 */
#include "vq/zel/osdep/LibraryObjectFactory.h"

#include "vq/zel/osdep/SharedLibrary.h"

namespace vq {
namespace zel {

LibraryObjectFactory::LibraryObjectFactory(uint32_t version, StatusChain& status,
                                           const WideString& symbolName)
    : version_(version), status_(&status), symbolName_(symbolName) {
  status_->ClearNested();
  // This code is negative, so a factory that returns an object without setting a status counts as
  // failed in Create.
  status_->SetCode(StatusChain::kNotSet);
  status_->ClearMessage();
}

void* LibraryObjectFactory::FindFactory(osdep::SharedLibrary& library) {
  void* symbol = library.GetSymbol(symbolName_, 1);
  if (symbol == nullptr) {
    status_->SetCode(exception::code::kFactorySymbolNotFound);
    status_->ClearMessage();
  }
  return symbol;
}

void LibraryObjectFactory::FactoryGaveNothing() noexcept {
  // A negative code is the factory's own report and keeps its message.
  if (status_->GetCode() >= 0) {
    status_->SetCode(exception::code::kUnspecifiedFailure);
    status_->ClearMessage();
  }
}

}  // namespace zel
}  // namespace vq

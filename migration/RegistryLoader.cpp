/*
 * Obtains the registry's entry object from its shared library by way of a factory bound to the
 * caller's status chain. LoadRegistryInterface picks the paths to try and TryLoad does one
 * attempt, returning library and entry object together so that the code stays loaded while the
 * object is in use.
 */
#include "migration/RegistryLoader.h"

#include "migration/CopiedException.h"

#include "vq/zel/osdep/LibraryObjectFactory.h"
#include "vq/zel/osdep/SharedLibrary.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace migration {

using portableRegistry::publicInterface::RegistryInterface;

namespace {

std::unique_ptr<RegistryLibrary> TryLoad(zel::LibraryObjectFactory& factory,
                                         const zel::WideString& path) {
  zel::osdep::SharedLibrary library(path, true, false);
  zel::InterfaceRef<RegistryInterface> entry;
  try {
    entry = factory.Create<RegistryInterface>(library);
  } catch (const std::exception& e) {
    throw CopiedException(e);  // the library goes with this frame
  }
  if (!entry) return nullptr;
  return std::unique_ptr<RegistryLibrary>(new RegistryLibrary(library, std::move(entry)));
}

// Clears code, message and nested entries, so the second attempt does not report the first one's
// failure.
void ResetStatus(zel::StatusChain& status) {
  status.ClearNested();
  status.SetCode(zel::StatusChain::kNotSet);
  status.ClearMessage();
}

}  // namespace

std::unique_ptr<RegistryLibrary> LoadRegistryInterface(const zel::WideString& libraryPath,
                                                       zel::StatusChain& status) {
  zel::LibraryObjectFactory factory(
      portableRegistry::publicInterface::kInterfaceVersion, status,
      zel::WideString(portableRegistry::publicInterface::kGetInterfaceSymbol));
  if (!zel::osdep::IsAbsolutePath(libraryPath)) {
    std::unique_ptr<RegistryLibrary> found =
        TryLoad(factory, zel::osdep::JoinPath(kRegistryLibraryDirectory, libraryPath));
    // An entry object that comes with a failing status is dropped here, and the name is tried as
    // given.
    if (found && status.GetCode() >= 0) return found;
  }
  ResetStatus(status);
  return TryLoad(factory, libraryPath);
}

}  // namespace migration
}  // namespace vq

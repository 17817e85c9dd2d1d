// LibraryObject: an object created from a shared library, kept together with the library it came
// from, so that the library's code stays loaded for as long as the object can be called.
//
// Holds its own copy of the SharedLibrary (its own reference in the dynamic loader) and one
// reference to the object. Destroying it releases the object first and unloads the library after,
// never the other way round.
//
// Part of the OS layer (it loads code through SharedLibrary); its name stays in vq::zel.
#pragma once

#include <utility>

#include "vq/zel/InterfaceRef.h"
#include "vq/zel/RefCountedThreadSafePolicy.h"
#include "vq/zel/osdep/SharedLibrary.h"

namespace vq {
namespace zel {

template <class T = RefCountedThreadSafePolicy>
class LibraryObject {
 public:
  LibraryObject() = default;
  // Takes a copy of library and the reference that object holds.
  LibraryObject(const osdep::SharedLibrary& library, InterfaceRef<T> object)
      : library_(library), object_(std::move(object)) {}
  LibraryObject(const LibraryObject&) = delete;
  LibraryObject& operator=(const LibraryObject&) = delete;
  ~LibraryObject() { object_.Reset(); }  // the object before the library (members go in reverse)

  T* Get() const noexcept { return object_.Get(); }
  T* operator->() const noexcept { return object_.Get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(object_); }
  const osdep::SharedLibrary& Library() const noexcept { return library_; }

 private:
  osdep::SharedLibrary library_;
  InterfaceRef<T> object_;
};

}  // namespace zel
}  // namespace vq

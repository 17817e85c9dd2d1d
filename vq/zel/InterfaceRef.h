// InterfaceRef: the holder of one reference to a reference-counted object, of this library
// (RefCountedThreadSafePolicy) or handed out by a shared library (any class whose operations
// AddReference and Release take and drop a reference).
//
// A holder built from a pointer adopts one reference that the pointer already carries; copying a
// holder takes another; destroying or resetting it drops its reference. Null is allowed throughout.
// One holder belongs to one thread at a time; the object's count decides when it goes.
#pragma once

#include <utility>

namespace vq {
namespace zel {

template <class T>
class InterfaceRef {
 public:
  InterfaceRef() noexcept = default;
  // Adopts the reference that object carries (null: an empty holder).
  explicit InterfaceRef(T* object) noexcept : object_(object) {}
  InterfaceRef(const InterfaceRef& other) noexcept : object_(other.object_) {
    if (object_ != nullptr) object_->AddReference();
  }
  InterfaceRef(InterfaceRef&& other) noexcept : object_(other.Detach()) {}
  ~InterfaceRef() { Reset(); }

  InterfaceRef& operator=(InterfaceRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  // Drops the held reference, then adopts object's.
  void Reset(T* object = nullptr) noexcept {
    T* old = object_;
    object_ = object;
    if (old != nullptr) old->Release();
  }
  // Gives up the held reference without dropping it; the caller owns it now.
  T* Detach() noexcept {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace zel
}  // namespace vq

// RefCountedThreadSafePolicy: the base of the support library's reference-counted objects, and of
// the objects that shared libraries hand out through their factory functions.
//
// Its first two virtual operations are, in this order, add-reference and release: code on the
// other side of a library boundary calls them by position, so their order must not change. A new
// object holds no reference; whoever keeps it takes one (InterfaceRef does). The count is atomic,
// so references may be taken and dropped on any thread; the last release deletes the object.
#pragma once

#include <cstdint>

#include "vq/zel/AtomicInt32.h"
#include "vq/zel/DLLAlloced.h"

namespace vq {
namespace zel {

class RefCountedThreadSafePolicy : public DLLAlloced {
 public:
  // Takes one reference; returns the new count.
  virtual int32_t AddReference() noexcept { return count_.Increment(); }
  // Drops one reference and deletes the object when none is left; returns the new count.
  virtual int32_t Release() noexcept {
    const int32_t remaining = count_.Decrement();
    if (remaining == 0) delete this;
    return remaining;
  }

  RefCountedThreadSafePolicy(const RefCountedThreadSafePolicy&) = delete;
  RefCountedThreadSafePolicy& operator=(const RefCountedThreadSafePolicy&) = delete;

 protected:
  RefCountedThreadSafePolicy() noexcept : count_(0) {}
  virtual ~RefCountedThreadSafePolicy() = default;

 private:
  AtomicInt32 count_;
};

}  // namespace zel
}  // namespace vq

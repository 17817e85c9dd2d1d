// DLLAlloced: a base class whose objects are allocated and freed by the support library's own
// allocation wrappers, so that an object made inside one shared library and deleted from inside
// another goes back to the heap it came from.
#pragma once

#include <cstddef>

#include "vq/zel/Allocation.h"

namespace vq {
namespace zel {

class DLLAlloced {
 public:
  static void* operator new(size_t size) { return Allocate(size == 0 ? 1 : size); }
  static void operator delete(void* p) noexcept { Deallocate(p); }

 protected:
  DLLAlloced() noexcept = default;
  ~DLLAlloced() = default;
};

}  // namespace zel
}  // namespace vq

/*
 * Wraps malloc, realloc and free, giving callers a choice between an exception and a null result.
 */
#include "vq/zel/Allocation.h"

#include <cstdlib>
#include <new>

namespace vq {
namespace zel {

void* Allocate(size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* TryAllocate(size_t n) noexcept { return std::malloc(n); }

void* Reallocate(void* p, size_t n) {
  void* r = std::realloc(p, n);
  // realloc may return null for size 0 without having failed.
  if (r == nullptr && n != 0) throw std::bad_alloc();
  return r;
}

void* TryReallocate(void* p, size_t n) noexcept { return std::realloc(p, n); }

void Deallocate(void* p) noexcept { std::free(p); }

}  // namespace zel
}  // namespace vq

// The allocation wrappers through which every heap buffer of the support library is obtained and
// released. The throwing forms raise std::bad_alloc; the Try forms return null instead.
#pragma once

#include <cstddef>

namespace vq {
namespace zel {

void* Allocate(size_t n);                  // malloc; null result throws std::bad_alloc
void* TryAllocate(size_t n) noexcept;      // malloc; null on failure
void* Reallocate(void* p, size_t n);       // realloc; failure for n != 0 throws, p stays valid
void* TryReallocate(void* p, size_t n) noexcept;  // realloc; null on failure, p stays valid
void Deallocate(void* p) noexcept;         // free; null is ignored

}  // namespace zel
}  // namespace vq

// The Windows build's string instantiations, compiled once here, and their task-memory buffers.
#include "discovery/winzel/WinStrings.h"

#include "winapi_memory.h"

namespace vq {
namespace zel {

// These match the header's extern template declarations and stand outside win because an explicit
// instantiation must sit in a namespace that encloses StringBase.
template class StringBase<win::WideChar, char, win::WideChar, win::WideStringTraits>;
template class StringBase<char, win::WideChar, win::WideChar, win::NarrowStringTraits>;
template class StringBase<Utf8Char, win::WideChar, win::WideChar, win::Utf8StringTraits>;

namespace win {

void* TaskMemoryAllocator::Allocate(size_t n) {
  void* p = CoTaskMemAlloc(n);
  if (p == nullptr && n != 0) throw BadAllocation();
  return p;
}

void* TaskMemoryAllocator::Reallocate(void* p, size_t n) {
  void* q = CoTaskMemRealloc(p, n);
  // CoTaskMemRealloc with a size of 0 frees p and returns null, so null means failure only when
  // bytes were asked for.
  if (q == nullptr && n != 0) throw BadAllocation();
  return q;
}

void* TaskMemoryAllocator::TryReallocate(void* p, size_t n) noexcept {
  return CoTaskMemRealloc(p, n);
}

void TaskMemoryAllocator::Deallocate(void* p) noexcept { CoTaskMemFree(p); }

}  // namespace win
}  // namespace zel
}  // namespace vq

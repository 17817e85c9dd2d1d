/*
 * Keeps the processor set as an array of bit words. Each index is bounds-checked before it selects
 * a word.
 */
#include "vq/zel/osdep/CpuSet.h"

#include <algorithm>

namespace vq {
namespace zel {
namespace osdep {

void CpuSet::Set(uint32_t n) noexcept {
  // Processor 37, for example, is bit 5 of word 1.
  if (n < kProcessors) words_[n / 32] |= 1u << (n % 32);
}

void CpuSet::Clear(uint32_t n) noexcept {
  if (n < kProcessors) words_[n / 32] &= ~(1u << (n % 32));
}

void CpuSet::SetRange(uint32_t first, uint32_t last) noexcept {
  if (last < first) return;
  // Besides skipping bits that do not exist, the clamp guarantees the loop ends: with last at
  // 0xFFFFFFFF, n <= last would hold forever. A first beyond 1023 then runs no iteration.
  last = std::min(last, kProcessors - 1);
  for (uint32_t n = first; n <= last; ++n) Set(n);
}

void CpuSet::ClearRange(uint32_t first, uint32_t last) noexcept {
  if (last < first) return;
  last = std::min(last, kProcessors - 1);
  for (uint32_t n = first; n <= last; ++n) Clear(n);
}

bool CpuSet::IsSet(uint32_t n) const noexcept {
  return n < kProcessors && (words_[n / 32] >> (n % 32) & 1u) != 0;
}

uint32_t CpuSet::Count() const noexcept {
  uint32_t count = 0;
  for (uint32_t w : words_) count += static_cast<uint32_t>(__builtin_popcount(w));
  return count;
}

bool CpuSet::operator==(const CpuSet& other) const noexcept {
  return std::equal(words_, words_ + kWords, other.words_);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

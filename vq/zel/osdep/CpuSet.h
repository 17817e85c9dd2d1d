// A set of processors for thread affinity: 1024 bits in 32 words of 32 bits.
//
// Processor n is bit n % 32 of word n / 32, the layout of the kernel's affinity mask, so the set
// travels to the affinity calls as one 128-byte mask. Indices from 1024 on are ignored.
#pragma once

#include <cstdint>

namespace vq {
namespace zel {
namespace osdep {

class CpuSet {
 public:
  static constexpr uint32_t kProcessors = 1024;
  static constexpr uint32_t kWords = kProcessors / 32;
  static constexpr uint32_t kMaskBytes = kProcessors / 8;

  // Empty.
  CpuSet() noexcept = default;

  // Set or clear one processor; indices from 1024 on change nothing.
  void Set(uint32_t n) noexcept;
  void Clear(uint32_t n) noexcept;
  // Set or clear first..last, both included; nothing when last < first. The part from 1024 on is
  // ignored.
  void SetRange(uint32_t first, uint32_t last) noexcept;
  void ClearRange(uint32_t first, uint32_t last) noexcept;
  // False for indices from 1024 on.
  bool IsSet(uint32_t n) const noexcept;
  // Number of processors in the set.
  uint32_t Count() const noexcept;

  // The 128-byte mask as 32 words.
  const uint32_t* Words() const noexcept { return words_; }
  uint32_t* Words() noexcept { return words_; }

  bool operator==(const CpuSet& other) const noexcept;
  bool operator!=(const CpuSet& other) const noexcept { return !(*this == other); }

 private:
  uint32_t words_[kWords] = {};
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

// The two block layouts of the environment's handles and the size rule, from one source.
//
// A layout profile is a type: X86Layout (Windows x86: byte-packed, no filler anywhere) or
// ControllerLayout (the ARM controller: every field at its natural alignment). Code that is built for
// one target uses TargetLayout, which the compile definition FBGLUE_LAYOUT_CONTROLLER (set per target
// by fb_add_glued_module's LAYOUT) turns into ControllerLayout; tests name both profiles explicitly.
//
// A block is the dimension words (int32 each), then the elements at ElementOffset. Its size follows
// the size rule: the size of a header holding one element, padded as a record of that shape, plus
// (count - 1) more elements. Empty strings therefore take 4 bytes on x86 and 7 on the controller,
// empty double arrays 4 and 8, arrays of 4-byte elements 4 * count + 4 on both.
//
// Records (the environment's clusters) are laid out field after field; RecordBuilder gives each
// field's offset and the record's size and alignment as an ElementType, so records can be elements of
// arrays in turn:
//   constexpr auto Offsets() { RecordBuilder<L> r; auto f = r.Add(ElementOf<float>());
//                              auto q = r.Add(ElementOf<int64_t>()); ... r.Finish(); }
#pragma once

#include <cstddef>
#include <cstdint>

namespace fbglue {

struct X86Layout {
  static constexpr bool kPacked = true;
};

struct ControllerLayout {
  static constexpr bool kPacked = false;
};

#if defined(FBGLUE_LAYOUT_CONTROLLER)
using TargetLayout = ControllerLayout;
#else
using TargetLayout = X86Layout;
#endif

// Size and natural alignment of an element or field.
struct ElementType {
  size_t size;
  size_t align;
};

template <class T>
constexpr ElementType ElementOf() {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                "a scalar of the environment");
  return ElementType{sizeof(T), sizeof(T)};
}

constexpr ElementType kByteElement{1, 1};
constexpr ElementType kHandleElement{4, 4};  // handle fields and elements are 32 bits on both targets

constexpr size_t AlignUp(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

template <class L>
constexpr size_t AlignmentOf(ElementType e) {
  return L::kPacked ? 1 : e.align;
}

// Offset of the first element after `dimensions` 32-bit dimension words.
template <class L>
constexpr size_t ElementOffset(ElementType e, int dimensions = 1) {
  return AlignUp(4 * static_cast<size_t>(dimensions), AlignmentOf<L>(e));
}

// The size rule. 0 for a negative count or a size that does not fit in size_t.
template <class L>
constexpr size_t BlockSize(ElementType e, int64_t count, int dimensions = 1) {
  if (count < 0) return 0;
  size_t blockAlign = L::kPacked ? 1 : (e.align > 4 ? e.align : 4);
  size_t oneElement = AlignUp(ElementOffset<L>(e, dimensions) + e.size, blockAlign);
  uint64_t n = static_cast<uint64_t>(count);
  if (e.size != 0 && n > (SIZE_MAX - oneElement) / e.size) return 0;
  return oneElement + e.size * static_cast<size_t>(n) - e.size;
}

// Lays out a record's fields in declaration order under the profile's rule.
template <class L>
class RecordBuilder {
 public:
  // The field's offset.
  constexpr size_t Add(ElementType field) {
    size_t a = AlignmentOf<L>(field);
    size_ = AlignUp(size_, a);
    size_t at = size_;
    size_ += field.size;
    if (a > align_) align_ = a;
    return at;
  }
  // The record as an element: its size padded to its alignment.
  constexpr ElementType Finish() const { return ElementType{AlignUp(size_, align_), align_}; }

 private:
  size_t size_ = 0;
  size_t align_ = 1;
};

}  // namespace fbglue

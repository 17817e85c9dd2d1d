// StringBase: the string class of the support library and the daemon.
//
// One template, four instantiations: NarrowString (text in the current locale's code set),
// WideString (4-byte wchar_t), Utf8String (UTF-8, its own one-byte character type) and AsciiString
// (US-ASCII). A string owns one buffer of capacity + 1 characters, laid out as begin, end and
// capacity end; the character at end is always NUL, and the text may hold NULs before it (the
// length, not the first NUL, decides). Sizes, positions and counts are unsigned 32-bit; npos (all
// ones) means "all the rest" as a count and "no match" as a result. All size arithmetic goes through
// SafeInteger, so an overflow throws OutOfRange instead of producing a short buffer.
//
// Capacity rules:
//  A (assign, and every operation that re-lays the buffer for a new length n): keep the buffer
//    while n <= capacity <= 2n, otherwise reallocate to exactly n.
//  B (append of k characters that do not fit): grow to twice the needed length when memory allows,
//    else to exactly the needed length.
//
// Short texts: the object carries a small buffer of its own (kInlineCapacity characters and the
// NUL; the allocator names the size, see StringTraits.h). A buffer the rules ask for that fits it
// is that one and costs no allocation; a larger one comes from the allocator. Capacity() is always
// the capacity the rules give, whichever storage holds the text, so the rules read the same for
// both; the empty string never allocates.
//
// Moving takes the other string's heap buffer without allocating (a short text is copied out of
// its object); the moved-from string is then empty with capacity 0 and may be used again. Swap
// exchanges the contents the same way. Neither throws, and both are safe on the string itself.
// A failed operation leaves the string unchanged: checks come before the first change, and a
// converting operation builds or converts before it commits.
//
// What differs between instantiations (allocation, comparison, conversion to and from wide text)
// comes from the Traits argument (StringTraits.h). Not safe for use by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#include "vq/zel/SafeInteger.h"
#include "vq/zel/StringTraits.h"
#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {

template <class Char, class OtherChar, class WideChar,
          class Traits = typename DefaultStringTraits<Char>::Type>
class StringBase {
 public:
  using CharType = Char;
  using OtherCharType = OtherChar;
  using WideCharType = WideChar;
  using TraitsType = Traits;
  using SizeType = uint32_t;
  using Iterator = Char*;
  using ConstIterator = const Char*;

  static constexpr uint32_t npos = 0xFFFFFFFFu;
  // True for the wide instantiation; the others hold one-byte text that converts to wide text.
  static constexpr bool kIsWide = std::is_same<Char, WideChar>::value;
  // Characters that the object's own buffer holds besides the NUL (0: only the empty string).
  static constexpr uint32_t kInlineCapacity =
      InlineStringCapacity<typename Traits::Allocator>(sizeof(Char));

  // ---- construction (each takes exactly length + 1 characters unless said otherwise) ----

  StringBase() noexcept { SetEmpty(); }
  StringBase(const StringBase& other) { InitCopy(other.begin_, other.Length()); }
  // Takes other's text and capacity; other is left empty (capacity 0). Never allocates.
  StringBase(StringBase&& other) noexcept { TakeFrom(other); }
  StringBase(const Char* text, uint32_t length) { InitCopy(text, text == nullptr ? 0 : length); }
  // A null pointer gives the empty string.
  StringBase(const Char* text) { InitCopy(text, CStringLength(text)); }  // NOLINT: implicit
  StringBase(const Char* first, const Char* last) { InitCopy(first, RangeLength(first, last)); }
  StringBase(uint32_t count, Char c) {
    Char* buffer = NewBuffer(count);
    SetBuffer(buffer, count, count);
    for (Char* p = begin_; p != end_; ++p) *p = c;
    *end_ = Char(0);
  }
  // At most count characters of other from pos on (npos: to the end). pos > other's length throws
  // OutOfRange2 "String offset out of range".
  StringBase(const StringBase& other, uint32_t pos, uint32_t count = npos) {
    if (pos > other.Length()) OffsetOutOfRange(sites::kStringConstructOffset);
    InitCopy(other.begin_ + pos, Clamp(count, other.Length() - pos));
  }

  // Converting constructors from text of the other width: a one-byte string from wide text in its
  // own encoding, the wide string from narrow text in the locale's code set. The capacity is the
  // converted size's bound. Bad UTF-8 throws InvalidSequence; an unknown code set InvalidLocale.
  StringBase(const OtherChar* text) { InitFromOther(text, text + OtherLength(text)); }  // NOLINT
  StringBase(const OtherChar* text, uint32_t length) {
    InitFromOther(text, text == nullptr ? text : text + length);
  }
  StringBase(const OtherChar* first, const OtherChar* last) { InitFromOther(first, last); }

  // The wide string from a one-byte instantiation, each in its own encoding.
  template <class C2, class T2, std::enable_if_t<kIsWide && sizeof(C2) == 1, int> = 0>
  StringBase(const StringBase<C2, WideChar, WideChar, T2>& text) {  // NOLINT: implicit
    InitConverted(text.Data(), text.Data() + text.Length(), &T2::ToWideSize, &T2::ToWide);
  }
  // A one-byte instantiation from the wide string, in its own encoding.
  template <class O2, class T2, std::enable_if_t<!kIsWide && sizeof(O2) != 0, int> = 0>
  StringBase(const StringBase<WideChar, O2, WideChar, T2>& text) {  // NOLINT: implicit
    InitConverted(text.Data(), text.Data() + text.Length(), &Traits::FromWideSize,
                  &Traits::FromWide);
  }
  // Between two one-byte instantiations: the bytes are copied unchanged, not recoded.
  template <class C2, class T2,
            std::enable_if_t<
                !kIsWide && sizeof(C2) == 1 &&
                    !std::is_same<StringBase<C2, OtherChar, WideChar, T2>, StringBase>::value,
                int> = 0>
  explicit StringBase(const StringBase<C2, OtherChar, WideChar, T2>& bytes) {
    InitCopy(reinterpret_cast<const Char*>(bytes.Data()), bytes.Length());
  }

  ~StringBase() {
    FreeBuffer(begin_);
    begin_ = nullptr;
  }

  // ---- assignment (capacity rule A) ----

  // Replaces the text. When text is this string's own begin nothing changes, whatever the
  // length; when it points elsewhere into this string's buffer, the result is what the source
  // held before the call. A null pointer gives the empty string.
  StringBase& Assign(const Char* text, uint32_t length) {
    if (text == begin_) return *this;
    if (text == nullptr) length = 0;
    if (InBuffer(text)) {
      length = Clamp(length, static_cast<uint32_t>(capEnd_ - text));
      std::memmove(begin_, text, length * sizeof(Char));
      Relayout(length);  // only ever shrinks here
    } else {
      Relayout(length);
      if (length != 0) std::memcpy(begin_, text, length * sizeof(Char));
    }
    SetLength(length);
    return *this;
  }
  StringBase& Assign(const Char* text) { return Assign(text, CStringLength(text)); }
  StringBase& operator=(const StringBase& other) { return Assign(other.begin_, other.Length()); }
  // Frees this string's buffer and takes other's text and capacity; other is left empty. A move
  // from the string itself changes nothing.
  StringBase& operator=(StringBase&& other) noexcept {
    if (&other != this) {
      FreeBuffer(begin_);
      TakeFrom(other);
    }
    return *this;
  }
  StringBase& operator=(const Char* text) { return Assign(text); }

  // Converting assignment: the converted buffer is built first and the old one freed afterwards,
  // so a failed conversion leaves the string unchanged.
  StringBase& Assign(const OtherChar* text, uint32_t length) {
    StringBase converted(text, length);
    Swap(converted);
    return *this;
  }
  StringBase& Assign(const OtherChar* text) {
    StringBase converted(text);
    Swap(converted);
    return *this;
  }
  StringBase& operator=(const OtherChar* text) { return Assign(text); }
  template <class C2, class T2, std::enable_if_t<kIsWide && sizeof(C2) == 1, int> = 0>
  StringBase& operator=(const StringBase<C2, WideChar, WideChar, T2>& text) {
    StringBase converted(text);
    Swap(converted);
    return *this;
  }
  template <class O2, class T2, std::enable_if_t<!kIsWide && sizeof(O2) != 0, int> = 0>
  StringBase& operator=(const StringBase<WideChar, O2, WideChar, T2>& text) {
    StringBase converted(text);
    Swap(converted);
    return *this;
  }

  // ---- appending (capacity rule B); each returns the string itself ----

  // A null pointer does nothing. The source may lie inside this string's own buffer.
  StringBase& Append(const Char* text, uint32_t length) {
    if (text == nullptr || length == 0) return *this;
    if (static_cast<size_t>(capEnd_ - end_) < length) {
      const bool inside = InBuffer(text);
      const ptrdiff_t offset = text - begin_;
      GrowBy(length);
      if (inside) text = begin_ + offset;
    }
    std::memmove(end_, text, length * sizeof(Char));
    SetLength(Length() + length);
    return *this;
  }
  StringBase& Append(const Char* text) { return Append(text, CStringLength(text)); }
  // The characters of other from pos on, at most count of them. pos > other's length throws
  // OutOfRange2 "String offset out of range" (it must never read outside other's buffer).
  StringBase& Append(const StringBase& other, uint32_t pos = 0, uint32_t count = npos) {
    if (pos > other.Length()) OffsetOutOfRange(sites::kStringAppendOffset);
    return Append(other.begin_ + pos, Clamp(count, other.Length() - pos));
  }
  StringBase& Append(uint32_t count, Char c) {
    if (count == 0) return *this;
    GrowBy(count);
    for (Char* p = end_; p != end_ + count; ++p) *p = c;
    SetLength(Length() + count);
    return *this;
  }
  StringBase& Append(Char c) { return Append(1, c); }
  StringBase& operator+=(const Char* text) { return Append(text); }
  StringBase& operator+=(Char c) { return Append(c); }
  StringBase& operator+=(const StringBase& other) { return Append(other); }

  // Converting appends. The converted text is written after the old text; when the conversion
  // throws, the old text, length and terminating NUL are restored. Empty or null sources do nothing.
  StringBase& Append(const OtherChar* text, uint32_t length) {
    if (text != nullptr) AppendFromOther(text, text + length);
    return *this;
  }
  StringBase& Append(const OtherChar* text) {
    AppendFromOther(text, text + OtherLength(text));
    return *this;
  }
  StringBase& operator+=(const OtherChar* text) { return Append(text); }
  // The wide string appends one-byte text, each instantiation in its own encoding.
  template <class C2, class T2, std::enable_if_t<kIsWide && sizeof(C2) == 1, int> = 0>
  StringBase& Append(const StringBase<C2, WideChar, WideChar, T2>& text, uint32_t pos = 0,
                     uint32_t count = npos) {
    AppendConvertedPart(text, pos, count, &T2::ToWideSize, &T2::ToWide);
    return *this;
  }
  // A one-byte instantiation appends wide text in its own encoding.
  template <class O2, class T2, std::enable_if_t<!kIsWide && sizeof(O2) != 0, int> = 0>
  StringBase& Append(const StringBase<WideChar, O2, WideChar, T2>& text, uint32_t pos = 0,
                     uint32_t count = npos) {
    AppendConvertedPart(text, pos, count, &Traits::FromWideSize, &Traits::FromWide);
    return *this;
  }

  // ---- removing and resizing; only shrink = true adjusts the buffer (rule A) ----

  // Removes at most count characters at pos. pos > length throws OutOfRange2.
  StringBase& Erase(uint32_t pos = 0, uint32_t count = npos, bool shrink = true) {
    const uint32_t length = Length();
    if (pos > length) OffsetOutOfRange(sites::kStringEraseOffset);
    const uint32_t removed = Clamp(count, length - pos);
    if (removed != 0) {
      std::memmove(begin_ + pos, begin_ + pos + removed,
                   (static_cast<size_t>(length - pos - removed) + 1) * sizeof(Char));
    }
    if (shrink) Relayout(length - removed);
    end_ = begin_ + (length - removed);
    return *this;
  }
  // Erase (first - begin, last - first, shrink); returns the pointer to the same offset after it.
  Char* Erase(Char* first, Char* last, bool shrink = true) {
    const uint32_t pos = static_cast<uint32_t>(first - begin_);
    Erase(pos, static_cast<uint32_t>(last - first), shrink);
    return begin_ + pos;
  }
  StringBase& Clear(bool shrink = true) { return Erase(0, npos, shrink); }
  // A shorter length erases the tail; a longer one appends copies of c.
  StringBase& Resize(uint32_t length, Char c = Char(), bool shrink = true) {
    const uint32_t current = Length();
    if (length < current) return Erase(length, npos, shrink);
    return Append(length - current, c);
  }
  // Makes the string `length` characters long for a caller that writes them itself (a conversion
  // that puts its output straight into the string) and returns the first of them. Characters
  // beyond the old length are undefined until written; the NUL after the last is set. The buffer
  // is kept when it holds `length` characters, else grown to exactly that (Reserve). On
  // std::bad_alloc the string is unchanged.
  Char* ResizeForOverwrite(uint32_t length) {
    Reserve(length);
    SetLength(length);
    return begin_;
  }
  // Grows the capacity to exactly n when it is below n; never shrinks.
  void Reserve(uint32_t n) {
    if (Capacity() >= n) return;
    const uint32_t length = Length();
    Char* buffer = Rebuffer(n, true);
    SetBuffer(buffer, length, n);
  }

  // ---- replacing and copying out ----

  // Replaces at most count characters at pos by at most otherCount characters of other from
  // otherPos on. pos > length or otherPos > other's length throws OutOfRange2; a result too long
  // for 32 bits throws BoundExceeded2 "Resulting string too large". other may be this string.
  StringBase& Replace(uint32_t pos, uint32_t count, const StringBase& other, uint32_t otherPos = 0,
                      uint32_t otherCount = npos) {
    const uint32_t length = Length();
    if (pos > length || otherPos > other.Length()) {
      OffsetOutOfRange(sites::kStringReplaceOffset);
    }
    count = Clamp(count, length - pos);
    const uint32_t m = Clamp(otherCount, other.Length() - otherPos);
    if (length - count >= 0xFFFFFFFFu - m) {
      exception::Throw<exception::BoundExceeded2>(sites::kStringReplaceTooLarge,
                                                  "Resulting string too large");
    }
    if (&other == this) {
      const StringBase source(begin_ + otherPos, m);  // what the range held before the call
      return Replace(pos, count, source, 0, npos);
    }
    const uint32_t n = length - count + m;
    const size_t tail = static_cast<size_t>(length - pos - count) + 1;  // with the NUL
    if (m > count) {
      Relayout(n);
      std::memmove(begin_ + pos + m, begin_ + pos + count, tail * sizeof(Char));
    } else if (m < count) {
      std::memmove(begin_ + pos + m, begin_ + pos + count, tail * sizeof(Char));
      Relayout(n);
    }
    end_ = begin_ + n;
    if (m != 0) std::memcpy(begin_ + pos, other.begin_ + otherPos, m * sizeof(Char));
    return *this;
  }

  // Copies at most count characters from pos into destination (no NUL); returns how many.
  // pos > length throws OutOfRange2.
  uint32_t Copy(Char* destination, uint32_t count, uint32_t pos = 0) const {
    if (pos > Length()) OffsetOutOfRange(sites::kStringCopyOffset);
    const uint32_t n = Clamp(count, Length() - pos);
    if (n != 0) std::memmove(destination, begin_ + pos, n * sizeof(Char));
    return n;
  }

  // The characters from pos on, at most count of them. pos + count must fit 32 bits (OutOfRange);
  // pos > length throws OutOfRange2 "String offset out of range" rather than read outside.
  StringBase SubString(uint32_t pos = 0, uint32_t count = npos) const {
    if (count != npos) SafeInteger::Add(pos, count);
    if (pos > Length()) OffsetOutOfRange(sites::kStringSubStringOffset);
    return StringBase(begin_ + pos, Clamp(count, Length() - pos));
  }

  // Exchanges the texts and capacities. Heap buffers change hands; a short text is copied.
  void Swap(StringBase& other) noexcept {
    if (&other == this) return;
    if (!IsInline() && !other.IsInline()) {
      std::swap(begin_, other.begin_);
      std::swap(end_, other.end_);
      std::swap(capEnd_, other.capEnd_);
      return;
    }
    StringBase held(std::move(other));
    other.TakeFrom(*this);
    TakeFrom(held);
  }
  friend void swap(StringBase& a, StringBase& b) noexcept { a.Swap(b); }

  // ---- access ----

  const Char* Data() const { return begin_; }
  Char* Data() { return begin_; }
  ConstIterator Begin() const { return begin_; }
  Iterator Begin() { return begin_; }
  ConstIterator End() const { return end_; }
  Iterator End() { return end_; }
  uint32_t Length() const { return static_cast<uint32_t>(end_ - begin_); }
  uint32_t Size() const { return Length(); }
  uint32_t Capacity() const { return static_cast<uint32_t>(capEnd_ - begin_); }
  bool IsEmpty() const { return end_ == begin_; }
  // No range check: i <= Length() (index Length() gives the NUL).
  const Char& At(uint32_t i) const { return begin_[i]; }
  Char& At(uint32_t i) { return begin_[i]; }
  const Char& operator[](uint32_t i) const { return begin_[i]; }
  Char& operator[](uint32_t i) { return begin_[i]; }

  // ---- searching: an index or npos; exact, never case-folded; never throws ----

  uint32_t Find(Char c, uint32_t pos = 0) const {
    if (pos >= Length()) return npos;
    const Char* p = FindChar(begin_ + pos, end_, c);
    return p == end_ ? npos : Index(p);
  }
  // An empty other matches at pos when pos < length.
  uint32_t Find(const StringBase& other, uint32_t pos = 0) const {
    const uint32_t length = Length(), n = other.Length();
    if (pos >= length) return npos;
    if (n == 0) return pos;
    if (n > length - pos) return npos;
    const Char* last = end_ - n + 1;  // candidates lie in [begin + pos, last)
    for (const Char* p = begin_ + pos; p < last; ++p) {
      p = FindChar(p, last, other.begin_[0]);
      if (p == last) break;
      if (std::memcmp(p, other.begin_, n * sizeof(Char)) == 0) return Index(p);
    }
    return npos;
  }
  uint32_t FindLast(Char c, uint32_t pos = npos) const {
    if (IsEmpty()) return npos;
    for (uint32_t i = Clamp(pos, Length() - 1) + 1; i-- > 0;) {
      if (begin_[i] == c) return i;
    }
    return npos;
  }
  uint32_t FindLast(const StringBase& other, uint32_t pos = npos) const {
    const uint32_t length = Length(), n = other.Length();
    if (n > length) return npos;
    for (uint32_t i = Clamp(pos, length - n) + 1; i-- > 0;) {
      if (std::memcmp(begin_ + i, other.begin_, n * sizeof(Char)) == 0) return i;
    }
    return npos;
  }
  uint32_t FindFirstOf(const StringBase& set, uint32_t pos = 0) const {
    return FindForward(set, pos, true);
  }
  uint32_t FindFirstNotOf(const StringBase& set, uint32_t pos = 0) const {
    return FindForward(set, pos, false);
  }
  uint32_t FindLastOf(const StringBase& set, uint32_t pos = npos) const {
    return FindBackward(set.begin_, set.end_, pos, true);
  }
  uint32_t FindLastNotOf(const StringBase& set, uint32_t pos = npos) const {
    return FindBackward(set.begin_, set.end_, pos, false);
  }
  uint32_t FindLastOf(Char c, uint32_t pos = npos) const {
    return FindBackward(&c, &c + 1, pos, true);
  }
  uint32_t FindLastNotOf(Char c, uint32_t pos = npos) const {
    return FindBackward(&c, &c + 1, pos, false);
  }
  // True when the text holds an embedded NUL.
  bool ContainsNul() const { return Find(Char(0), 0) != npos; }

  // ---- comparing: negative, zero or positive as this string sorts before, equal or after ----

  // The C-string forms compare this text up to its first NUL; a null C string is empty.
  int Compare(const Char* text) const { return Traits::Compare(begin_, text); }
  int Compare(const StringBase& other) const {
    return Traits::Compare(begin_, end_, other.begin_, other.end_);
  }
  int CompareNoCase(const Char* text) const { return Traits::CompareNoCase(begin_, text); }
  int CompareNoCase(const StringBase& other) const {
    return Traits::CompareNoCase(begin_, end_, other.begin_, other.end_);
  }
  // At most count characters of this string from pos on, compared case-insensitively with the
  // first n characters of text (the whole NUL-terminated text when n is npos). pos > length throws
  // OutOfRange2 "String offset out of range".
  int CompareNoCase(uint32_t pos, uint32_t count, const Char* text, uint32_t n) const {
    if (pos > Length()) OffsetOutOfRange(sites::kStringConstructOffset);
    const Char* first = begin_ + pos;
    const Char* last = first + Clamp(count, Length() - pos);
    if (text == nullptr) n = 0;
    if (n == npos) n = CStringLength(text);
    return Traits::CompareNoCase(first, last, text, text + n);
  }
  bool EqualsNoCase(const Char* text) const { return CompareNoCase(text) == 0; }
  bool NotEqualsNoCase(const Char* text) const { return CompareNoCase(text) != 0; }
  bool LessNoCase(const Char* text) const { return CompareNoCase(text) < 0; }
  bool GreaterNoCase(const Char* text) const { return CompareNoCase(text) > 0; }
  bool EqualsNoCase(const StringBase& other) const { return CompareNoCase(other) == 0; }
  bool NotEqualsNoCase(const StringBase& other) const { return CompareNoCase(other) != 0; }
  bool LessNoCase(const StringBase& other) const { return CompareNoCase(other) < 0; }
  bool GreaterNoCase(const StringBase& other) const { return CompareNoCase(other) > 0; }

  friend bool operator==(const StringBase& a, const StringBase& b) { return a.Compare(b) == 0; }
  friend bool operator!=(const StringBase& a, const StringBase& b) { return a.Compare(b) != 0; }
  friend bool operator<(const StringBase& a, const StringBase& b) { return a.Compare(b) < 0; }

  // ---- concatenating: a new string of the left operand's instantiation ----

  // One allocation of exactly both lengths + 1.
  friend StringBase operator+(const StringBase& a, const StringBase& b) {
    return StringBase(Concatenation(), a.begin_, a.Length(), b.begin_, b.Length());
  }
  friend StringBase operator+(const StringBase& a, const Char* b) {
    StringBase result(a);
    result.Append(b);
    return result;
  }
  friend StringBase operator+(const StringBase& a, Char b) {
    StringBase result(a);
    result.Append(b);
    return result;
  }
  friend StringBase operator+(const Char* a, const StringBase& b) { return StringBase(a) + b; }
  // Text of the other width is converted into the result's instantiation.
  friend StringBase operator+(const StringBase& a, const OtherChar* b) {
    StringBase result(a);
    result.Append(b);
    return result;
  }
  friend StringBase operator+(const OtherChar* a, const StringBase& b) { return StringBase(a) + b; }

 private:
  struct Concatenation {};

  StringBase(Concatenation, const Char* a, uint32_t na, const Char* b, uint32_t nb) {
    const uint32_t n = SafeInteger::Add(na, nb);
    Char* buffer = NewBuffer(n);
    if (na != 0) std::memcpy(buffer, a, na * sizeof(Char));
    if (nb != 0) std::memcpy(buffer + na, b, nb * sizeof(Char));
    SetBuffer(buffer, n, n);
    *end_ = Char(0);
  }

  [[noreturn]] static void OffsetOutOfRange(const exception::ThrowSite& site) {
    exception::Throw<exception::OutOfRange2>(site, "String offset out of range");
  }

  static uint32_t Clamp(uint32_t count, uint32_t available) {
    return count < available ? count : available;
  }

  // Bytes for a buffer of capacity n (n + 1 characters), through SafeInteger.
  static uint32_t ByteSize(uint32_t n) {
    return SafeInteger::Multiply(SafeInteger::Add(n, 1), static_cast<uint32_t>(sizeof(Char)));
  }

  static uint32_t CheckedLength(size_t n) {
    if (n > 0xFFFFFFFFu) exception::Throw<exception::OutOfRange>(sites::kSafeIntegerAdd);
    return static_cast<uint32_t>(n);
  }
  static uint32_t CStringLength(const Char* text) {
    return text == nullptr ? 0 : CheckedLength(Traits::Length(text));
  }
  static uint32_t RangeLength(const Char* first, const Char* last) {
    return first == nullptr || last <= first ? 0 : CheckedLength(static_cast<size_t>(last - first));
  }
  static size_t OtherLength(const OtherChar* text) {
    if (text == nullptr) return 0;
    size_t n = 0;
    while (text[n] != OtherChar(0)) ++n;
    return n;
  }

  uint32_t Index(const Char* p) const { return static_cast<uint32_t>(p - begin_); }

  // True when p points into this string's own buffer (including its spare capacity).
  bool InBuffer(const Char* p) const {
    const std::less_equal<const Char*> le;
    return p != nullptr && le(begin_, p) && le(p, capEnd_);
  }

  static const Char* FindChar(const Char* first, const Char* last, Char c) {
    if constexpr (sizeof(Char) == 1) {
      const void* p = std::memchr(first, static_cast<unsigned char>(c), last - first);
      return p == nullptr ? last : static_cast<const Char*>(p);
    } else {
      for (; first != last; ++first) {
        if (*first == c) return first;
      }
      return last;
    }
  }

  uint32_t FindForward(const StringBase& set, uint32_t pos, bool member) const {
    if (pos >= Length()) return npos;
    for (const Char* p = begin_ + pos; p != end_; ++p) {
      if ((FindChar(set.begin_, set.end_, *p) != set.end_) == member) return Index(p);
    }
    return npos;
  }
  uint32_t FindBackward(const Char* setFirst, const Char* setLast, uint32_t pos,
                        bool member) const {
    if (IsEmpty()) return npos;
    for (uint32_t i = Clamp(pos, Length() - 1) + 1; i-- > 0;) {
      if ((FindChar(setFirst, setLast, begin_[i]) != setLast) == member) return i;
    }
    return npos;
  }

  bool IsInline() const noexcept { return begin_ == inline_; }

  void SetEmpty() noexcept {
    inline_[0] = Char(0);
    SetBuffer(inline_, 0, 0);
  }

  // A buffer for capacity n (n + 1 characters): the object's own when it holds them, else one from
  // the allocator (std::bad_alloc). The string's pointers do not change.
  Char* NewBuffer(uint32_t n) {
    if (n <= kInlineCapacity) return inline_;
    return static_cast<Char*>(Traits::Allocator::Allocate(ByteSize(n)));
  }
  void FreeBuffer(Char* buffer) noexcept {
    if (buffer != inline_) Traits::Allocator::Deallocate(buffer);
  }

  // Moves the text into a buffer of capacity n, as a reallocation would: it holds what the old
  // buffer held up to the smaller of the two sizes. Returns the buffer, which the caller records
  // with SetBuffer; when the allocator fails, std::bad_alloc (mayThrow) or null, and the string is
  // unchanged. Never fails when n fits the object's own buffer.
  Char* Rebuffer(uint32_t n, bool mayThrow) {
    const uint32_t kept = (Capacity() < n ? Capacity() : n) + 1;
    if (n <= kInlineCapacity) {
      if (IsInline()) return begin_;
      std::memcpy(inline_, begin_, kept * sizeof(Char));
      Traits::Allocator::Deallocate(begin_);
      return inline_;
    }
    const size_t bytes = ByteSize(n);
    if (!IsInline()) {
      return static_cast<Char*>(mayThrow ? Traits::Allocator::Reallocate(begin_, bytes)
                                         : Traits::Allocator::TryReallocate(begin_, bytes));
    }
    Char* buffer = static_cast<Char*>(mayThrow ? Traits::Allocator::Allocate(bytes)
                                               : Traits::Allocator::TryReallocate(nullptr, bytes));
    if (buffer != nullptr) std::memcpy(buffer, begin_, kept * sizeof(Char));
    return buffer;
  }

  // Takes other's text and capacity, leaving other empty; whatever this string held is not freed.
  void TakeFrom(StringBase& other) noexcept {
    if (other.IsInline()) {
      const uint32_t length = other.Length();
      std::memcpy(inline_, other.inline_, (static_cast<size_t>(length) + 1) * sizeof(Char));
      SetBuffer(inline_, length, other.Capacity());
    } else {
      SetBuffer(other.begin_, other.Length(), other.Capacity());
    }
    other.SetEmpty();
  }

  void SetBuffer(Char* buffer, uint32_t length, uint32_t capacity) {
    begin_ = buffer;
    end_ = buffer + length;
    capEnd_ = buffer + capacity;
  }
  void SetLength(uint32_t length) {
    end_ = begin_ + length;
    *end_ = Char(0);
  }

  // A fresh buffer of exactly length + 1 characters holding a copy of text.
  // GCC 12 does not fold wcslen: for a wide literal it follows both buffers with lengths the
  // literal cannot have (up to kInlineCapacity, and beyond) and warns about reading past it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
  void InitCopy(const Char* text, uint32_t length) {
    Char* buffer = NewBuffer(length);
    if (length != 0) std::memcpy(buffer, text, length * sizeof(Char));
    SetBuffer(buffer, length, length);
    *end_ = Char(0);
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  // Rule A: keeps the buffer while n <= capacity <= 2n, else re-lays it for exactly n characters,
  // keeping the text up to min(length, n). The caller sets the new length. Shrinking never throws:
  // if the heap cannot hand out the smaller block, the larger one stays.
  void Relayout(uint32_t n) {
    const uint32_t capacity = Capacity();
    if (capacity >= n && capacity <= 2ull * n) return;
    const uint32_t length = Length();
    Char* buffer = Rebuffer(n, n > capacity);
    if (buffer == nullptr) return;
    SetBuffer(buffer, length < n ? length : n, n);
  }

  // Rule B: makes room for k more characters after end.
  void GrowBy(uint32_t k) {
    if (static_cast<size_t>(capEnd_ - end_) >= k) return;
    const uint32_t length = Length();
    const uint32_t n = SafeInteger::Add(length, k);
    Char* buffer = nullptr;
    uint32_t capacity = 0;
    if (n <= 0x7FFFFFFFu) {
      // 2n + 1 characters; the byte total must fit 32 bits (for 4-byte characters: at most
      // 0x3FFFFFFF of them). Failing that, or failing the heap, fall back to exactly n.
      const uint64_t bytes = (2ull * n + 1) * sizeof(Char);
      if (bytes <= 0xFFFFFFFFu) {
        buffer = Rebuffer(2 * n, false);
        capacity = 2 * n;
      }
    }
    if (buffer == nullptr) {
      buffer = Rebuffer(n, true);
      capacity = n;
    }
    SetBuffer(buffer, length, capacity);
  }

  // ---- conversions between widths ----

  // Size and conversion of text of the other width into this instantiation.
  static uint32_t OtherSize(const OtherChar* first, const OtherChar* last) {
    if constexpr (kIsWide) {
      return Traits::NarrowTraits::ToWideSize(first, last);
    } else {
      return Traits::FromWideSize(first, last);
    }
  }
  static uint32_t OtherConvert(const OtherChar* first, const OtherChar* last, Char* out,
                               Char* outEnd) {
    if constexpr (kIsWide) {
      return Traits::NarrowTraits::ToWide(first, last, out, outEnd);
    } else {
      return Traits::FromWide(first, last, out, outEnd);
    }
  }

  void InitFromOther(const OtherChar* first, const OtherChar* last) {
    InitConverted(first, last, &OtherSize, &OtherConvert);
  }
  void AppendFromOther(const OtherChar* first, const OtherChar* last) {
    AppendConverted(first, last, &OtherSize, &OtherConvert);
  }

  // Allocates the converted size + 1 once, converts into it and NUL-terminates after what the
  // conversion produced. An empty source gives the empty string without converting.
  template <class Source, class SizeFn, class ConvertFn>
  void InitConverted(const Source* first, const Source* last, SizeFn size, ConvertFn convert) {
    if (first == nullptr || last <= first) {
      SetEmpty();
      return;
    }
    const uint32_t k = size(first, last);
    Char* buffer = NewBuffer(k);
    uint32_t produced;
    try {
      produced = convert(first, last, buffer, buffer + k);
    } catch (...) {
      FreeBuffer(buffer);
      throw;
    }
    SetBuffer(buffer, produced, k);
    *end_ = Char(0);
  }

  // Grows by rule B for the converted size and converts after the old text; a failed conversion
  // writes the NUL back at the old end.
  template <class Source, class SizeFn, class ConvertFn>
  void AppendConverted(const Source* first, const Source* last, SizeFn size, ConvertFn convert) {
    if (first == nullptr || last <= first) return;
    const uint32_t k = size(first, last);
    GrowBy(k);
    uint32_t produced;
    try {
      produced = convert(first, last, end_, end_ + k);
    } catch (...) {
      *end_ = Char(0);
      throw;
    }
    SetLength(Length() + produced);
  }

  // The converting Append of at most count characters of text from pos on; a start past the end
  // of text throws before anything is read.
  template <class Text, class SizeFn, class ConvertFn>
  void AppendConvertedPart(const Text& text, uint32_t pos, uint32_t count, SizeFn size,
                           ConvertFn convert) {
    if (pos > text.Length()) OffsetOutOfRange(sites::kStringAppendOffset);
    const auto* first = text.Data() + pos;
    AppendConverted(first, first + Clamp(count, text.Length() - pos), size, convert);
  }

  Char* begin_;
  Char* end_;
  Char* capEnd_;
  Char inline_[kInlineCapacity + 1];
};

// Concatenation across widths: the right operand is converted into the left one's instantiation.
template <class C1, class O1, class W, class T1, class C2, class O2, class T2,
          std::enable_if_t<(std::is_same<C1, W>::value != std::is_same<C2, W>::value), int> = 0>
StringBase<C1, O1, W, T1> operator+(const StringBase<C1, O1, W, T1>& a,
                                    const StringBase<C2, O2, W, T2>& b) {
  StringBase<C1, O1, W, T1> result(a);
  result.Append(b);
  return result;
}

using NarrowString = StringBase<char, wchar_t, wchar_t>;
using WideString = StringBase<wchar_t, char, wchar_t>;
using Utf8String = StringBase<Utf8Char, wchar_t, wchar_t>;
using AsciiString = StringBase<char, wchar_t, wchar_t, AsciiStringTraits>;

extern template class StringBase<char, wchar_t, wchar_t>;
extern template class StringBase<wchar_t, char, wchar_t>;
extern template class StringBase<Utf8Char, wchar_t, wchar_t>;
extern template class StringBase<char, wchar_t, wchar_t, AsciiStringTraits>;

}  // namespace zel
}  // namespace vq

// Tokenizer: splits narrow or wide text into tokens at delimiter characters.
//
// One template for both widths (Tokenizer<NarrowString>, Tokenizer<WideString>). Every character of
// the delimiter string is a delimiter. By default runs of delimiters separate tokens and leading
// ones are skipped, so no token is empty: NextToken returns the characters up to the next delimiter
// and skips the delimiters after them, and once the text is exhausted it returns empty text. With
// keepEmpty set, every single delimiter ends a token, so adjacent delimiters give empty tokens, a
// leading one an empty first token and a trailing one an empty last token; the empty text is one
// empty token.
//
// TokenizeRanges gives the same keep-empty split as positions: the IP-address parser uses it to
// find the empty token between the two colons of an IPv6 "::".
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"

namespace vq {
namespace zel {

// One token: its start index in the text and its length.
struct TokenRange {
  uint32_t start = 0;
  uint32_t length = 0;
};

template <class String>
class Tokenizer {
 public:
  using Char = typename String::CharType;

  Tokenizer(const String& text, const String& delimiters, bool keepEmpty = false)
      : text_(text), delimiters_(delimiters), position_(0), end_(text_.Length()),
        keepEmpty_(keepEmpty) {
    SkipDelimiters();
  }
  virtual ~Tokenizer() = default;

  // Whether NextToken has a token left to give.
  bool HasMoreTokens() const { return keepEmpty_ ? position_ <= end_ : position_ < end_; }

  // The next token; empty text once the text is exhausted.
  String NextToken() {
    if (!HasMoreTokens()) return String();
    uint32_t stop = position_;
    while (stop < end_ && !IsDelimiter(text_[stop])) ++stop;
    String token = text_.SubString(position_, stop - position_);
    position_ = stop + 1;  // past the delimiter that ended the token (past the end at the end)
    SkipDelimiters();
    return token;
  }

  // The position NextToken starts at; in the default mode, past any delimiters.
  uint32_t Position() const { return position_; }

 private:
  bool IsDelimiter(Char c) const { return delimiters_.Find(c) != String::npos; }

  // In the default mode, moves past consecutive delimiters (up to the end); with keepEmpty set,
  // does nothing.
  void SkipDelimiters() {
    if (keepEmpty_) return;
    while (position_ < end_ && IsDelimiter(text_[position_])) ++position_;
  }

  String text_;
  String delimiters_;
  uint32_t position_;
  uint32_t end_;
  bool keepEmpty_;
};

// Splits text at every delimiter character, keeping empty tokens, into ranges (emptied first) in
// order: "a,b" gives {0,1} {2,1}; "a,,b" {0,1} {2,0} {3,1}; ",a" {0,0} {1,1}; "a," {0,1} {2,0}; the
// empty text {0,0}. With countEmpty set, emptyCount counts the empty tokens between two delimiters
// (not a leading or a trailing one), otherwise it is 0. The ranges grow like every Vector
// (OutOfRange when a size overflows).
template <class String>
void TokenizeRanges(const String& text, const String& delimiters, bool countEmpty,
                    Vector<TokenRange>& ranges, uint32_t& emptyCount) {
  Vector<TokenRange> result;
  uint32_t empties = 0;
  const uint32_t length = text.Length();
  for (uint32_t a = 0;;) {
    uint32_t c = a;
    while (c < length && delimiters.Find(text[c]) == String::npos) ++c;
    TokenRange range;
    range.start = a;
    range.length = c - a;
    if (countEmpty && a != 0 && range.length == 0 && c < length) ++empties;
    result.PushBack(range);
    if (c >= length) break;
    a = c + 1;
  }
  ranges.Swap(result);
  emptyCount = empties;
}

}  // namespace zel
}  // namespace vq

/*
 * Folds a password by XORing the marker and text into two copies of the seed, once forwards and
 * once backwards, and writes the results as hexadecimal after the prefix. words() parses that text
 * again, so plain and already folded input share one path. Each object keeps its own copy of the
 * key, which a later setFoldKey does not change.
 */
#include "discovery/ph_host/PasswordFold.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <utility>

#include "discovery/ph_host/ProtocolConstants.h"

namespace ph_host {

namespace {

// Not recursive, so code that holds it must not call currentFoldKey or setFoldKey.
std::mutex keyLock;

// Under keyLock. Made on first use, so a fold during another file's static start-up finds it.
FoldKey& SharedKey() {
  static FoldKey shared = defaultFoldKey();
  return shared;
}

// One byte's contribution: sign-extended, then shifted by its position within a word.
uint32_t Spread(char c, size_t i) {
  // Going through int8_t gives the same result whether plain char is signed or not. Byte 0xE9 at
  // index 1 gives 0xFFFFE900, so it also changes the higher bytes; 0x41 at index 5 gives 0x4100.
  const auto extended = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  return extended << (8 * (i % 4));
}

std::string FoldedTextOf(uint32_t first, uint32_t second, const std::string& prefix) {
  // Sixteen digits and the terminator. The zero padding lets the reader split the words after
  // eight digits.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08" PRIX32 "%08" PRIX32, first, second);
  return prefix + digits;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to 8 hexadecimal digits at `pos`, at least one; advances `pos` past them.
bool ReadHexWord(const std::string& text, size_t& pos, uint32_t& value) {
  value = 0;
  size_t digits = 0;
  for (; digits < 8 && pos < text.size(); ++digits, ++pos) {
    const int d = HexDigit(text[pos]);
    if (d < 0) break;
    // Eight digits fill 32 bits exactly, so no digit is shifted out. "1FG" gives 0x1F and leaves
    // `pos` at the G.
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return digits > 0;
}

}  // namespace

FoldKey defaultFoldKey() {
  return FoldKey{constants::kFoldMarker, constants::kFoldSeed, constants::kFoldPrefix};
}

FoldKey currentFoldKey() {
  std::lock_guard<std::mutex> hold(keyLock);
  return SharedKey();
}

bool setFoldKey(const FoldKey& newKey) {
  if (newKey.marker.size() != constants::kFoldMarkerLength ||
      newKey.prefix.size() != constants::kFoldPrefixLength) {
    return false;
  }
  std::lock_guard<std::mutex> hold(keyLock);
  SharedKey() = newKey;
  return true;
}

PasswordFold::PasswordFold(const std::string& text, bool isFolded)
    : PasswordFold(text, isFolded, currentFoldKey()) {}

PasswordFold::PasswordFold(const std::string& text, bool isFolded, FoldKey key)
    : isFolded_(isFolded), text_(text), key_(std::move(key)) {}

PasswordFold::PasswordFold(uint32_t first, uint32_t second)
    : PasswordFold(first, second, currentFoldKey()) {}

// text_ is declared before key_ and so initialized first: it reads the prefix before the key is
// moved away.
PasswordFold::PasswordFold(uint32_t first, uint32_t second, FoldKey key)
    : isFolded_(true), text_(FoldedTextOf(first, second, key.prefix)), key_(std::move(key)) {}

std::string PasswordFold::foldedText() const {
  if (isFolded_) return text_;
  const std::string s = key_.marker + text_;
  const size_t n = s.size();
  uint32_t first = key_.seed;
  uint32_t second = key_.seed;
  for (size_t i = 0; i < n; ++i) {
    // For the six bytes "abcdef", indices 0 and 4 both land in the low byte: `first` takes a and e
    // there, `second` takes f and b.
    first ^= Spread(s[i], i);
    second ^= Spread(s[n - 1 - i], i);
  }
  return FoldedTextOf(first, second, key_.prefix);
}

void PasswordFold::words(uint32_t& first, uint32_t& second) const {
  first = 0;
  second = 0;
  const std::string folded = foldedText();
  if (folded.compare(0, key_.prefix.size(), key_.prefix) != 0) return;
  size_t pos = key_.prefix.size();
  uint32_t a = 0, b = 0;
  // Both words must parse before either is handed out, so a prefix with only eight digits gives 0
  // and 0. Text after the second word is ignored.
  if (ReadHexWord(folded, pos, a) && ReadHexWord(folded, pos, b)) {
    first = a;
    second = b;
  }
}

}  // namespace ph_host

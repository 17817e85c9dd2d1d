// The password fold: how Lock, Unlock, Reset and ShutDown carry a password.
//
// The password never travels as text. It is folded into two 32-bit words, written into address words
// 0 to 3 as first, second, first, second. The fold hides the password's text but does not protect
// it: the same words travel on every use, so anyone who sees them can send them again.
//
// The fold uses a key of three values that the device must share: a 5-character marker put ahead of
// the password, a 32-bit seed and the 8-character prefix of the folded text. The key is a
// process-wide setting whose default is the project's fixed values (ProtocolConstants.h); a program
// whose devices use other values sets those once with setFoldKey. Nothing here logs or prints a
// password or its folded text.
#pragma once

#include <cstdint>
#include <string>

namespace ph_host {

struct FoldKey {
  std::string marker;  // 5 characters
  uint32_t seed = 0;
  std::string prefix;  // 8 characters
};

// The project's fixed values.
FoldKey defaultFoldKey();
// The key that new folds take. Thread-safe.
FoldKey currentFoldKey();
// Replaces the key for folds made from now on. A marker of other than 5 or a prefix of other than 8
// characters is refused: false, and the key stays as it was. Thread-safe.
bool setFoldKey(const FoldKey& key);

// A password, plain or already folded, and the two words it gives.
class PasswordFold {
 public:
  // A plain password (`isFolded` false) or a folded text (`isFolded` true), with the current key.
  PasswordFold(const std::string& text, bool isFolded);
  PasswordFold(const std::string& text, bool isFolded, FoldKey key);
  // The folded form of two words.
  PasswordFold(uint32_t first, uint32_t second);
  PasswordFold(uint32_t first, uint32_t second, FoldKey key);

  // 24 characters: the prefix, then both words as 8 upper-case hexadecimal digits each. A folded
  // text given at construction is returned as it was given.
  std::string foldedText() const;
  // The words read back from the folded text; 0 and 0 when it does not start with the prefix or
  // lacks a number.
  void words(uint32_t& first, uint32_t& second) const;

 private:
  bool isFolded_;
  std::string text_;
  FoldKey key_;
};

}  // namespace ph_host

// Fuzzes the password fold's read-back of folded text, and the fold of random passwords.
//
// Input: the whole input is the text, taken once as a folded text and once as a plain password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery/ph_host/PasswordFold.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t first = 0, second = 0;
  ph_host::PasswordFold(text, true).words(first, second);

  const ph_host::PasswordFold plain(text, false);
  const std::string folded = plain.foldedText();
  if (folded.size() != 24) abort();
  plain.words(first, second);
  uint32_t again1 = 0, again2 = 0;
  ph_host::PasswordFold(first, second).words(again1, again2);
  if (again1 != first || again2 != second) abort();
  return 0;
}

// Unflatten of a AsciiString from arbitrary bytes: see UnflattenCheck.h for what must hold.
#include "fuzz/UnflattenCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vq::zel::AsciiString original = vq::zel::AsciiString("previous text");
  fuzzcheck::CheckUnflatten(data, size, original, true);
  return 0;
}

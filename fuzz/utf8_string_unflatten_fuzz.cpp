// Unflatten of a Utf8String from arbitrary bytes: see UnflattenCheck.h for what must hold.
#include "fuzz/UnflattenCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vq::zel::Utf8String original = vq::zel::Utf8String(reinterpret_cast<const vq::zel::Utf8Char*>("previous text"), 13);
  fuzzcheck::CheckUnflatten(data, size, original, true);
  return 0;
}

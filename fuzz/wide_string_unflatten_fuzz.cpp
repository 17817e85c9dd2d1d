// Unflatten of a WideString from arbitrary bytes: see UnflattenCheck.h for what must hold. The
// bytes need not be the ones flattening writes back (the decoder may accept forms the encoder does
// not produce), but the value must round-trip.
#include "fuzz/UnflattenCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vq::zel::WideString original = vq::zel::WideString(L"previous text \u00E9");
  fuzzcheck::CheckUnflatten(data, size, original, false);
  return 0;
}

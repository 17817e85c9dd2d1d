// Vector Unflatten from arbitrary bytes, for vectors of each string instantiation and of vectors;
// the first byte picks the element type. See UnflattenCheck.h for what must hold.
#include "fuzz/UnflattenCheck.h"

namespace {

template <class T>
vq::zel::Vector<T> TwoOf(const T& a, const T& b) {
  vq::zel::Vector<T> v;
  v.PushBack(a);
  v.PushBack(b);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vq::zel;
  if (size == 0) return 0;
  static const Vector<NarrowString> narrow = TwoOf(NarrowString("one"), NarrowString(""));
  static const Vector<Utf8String> utf8 =
      TwoOf(Utf8String(reinterpret_cast<const Utf8Char*>("x"), 1), Utf8String());
  static const Vector<WideString> wide = TwoOf(WideString(L"\u00E9"), WideString(L"two"));
  static const Vector<Vector<AsciiString>> nested =
      TwoOf(TwoOf(AsciiString("a"), AsciiString("b")), Vector<AsciiString>());
  switch (data[0] % 4) {
    case 0: fuzzcheck::CheckUnflatten(data + 1, size - 1, narrow, true); break;
    case 1: fuzzcheck::CheckUnflatten(data + 1, size - 1, utf8, true); break;
    case 2: fuzzcheck::CheckUnflatten(data + 1, size - 1, wide, false); break;
    default: fuzzcheck::CheckUnflatten(data + 1, size - 1, nested, true); break;
  }
  return 0;
}

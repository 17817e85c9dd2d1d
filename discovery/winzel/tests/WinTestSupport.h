// Helpers shared by the Windows build's tests.
#pragma once

#include <string>

#include "discovery/winzel/WinStrings.h"

namespace winzel_test {

// "file:line" of the exception of type E that f throws, "no throw" when it returns, and the
// exception's what() for another library exception.
template <class E, class F>
std::string ThrownAt(F f) {
  try {
    f();
  } catch (const E& e) {
    return std::string(e.GetFile()) + ":" + std::to_string(e.GetLine());
  } catch (const vq::zel::exception::Exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "no throw";
}

inline std::u16string U16(const vq::zel::win::WideString& s) {
  return std::u16string(s.Data(), s.Length());
}
inline std::string Bytes(const vq::zel::win::NarrowString& s) {
  return std::string(s.Data(), s.Length());
}

}  // namespace winzel_test

// FBErrorException: a failure code of the programming environment's run time as a support-library
// exception, with the environment's own text for the code.
//
// what() is "Error Code: <code in decimal> (<code as eight hex digits>): " followed by
// ErrorCodeText of the code; GetCode is the environment's code itself, unmapped. The throw site is
// recorded as for every library exception (CopyToStringHandle: "zel/fb/ThrowIfFBError", line 75).
#pragma once

#include <cstdint>

#include "discovery/winzel/WinStrings.h"
#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace fb {

class FBErrorException : public exception::Exception {
 public:
  explicit FBErrorException(int32_t code);

  const char* what() const noexcept override { return message_.Data(); }
  int32_t GetCode() const noexcept override { return code_; }

 private:
  win::NarrowString message_;
  int32_t code_;
};

// The environment's text for a code (GGetOneErrorCode), or "Unknown error code or error text
// unavailable." when it has none; empty when it reports a text but gives an empty handle. The
// handle it returns is disposed. Never fails on its own (memory exhaustion aside).
win::NarrowString ErrorCodeText(int32_t code);

}  // namespace fb
}  // namespace zel
}  // namespace vq

// WinError: the Windows build's operating-system exception, an OSException (vq/zel/osdep) that
// carries a Windows error code and the system's text for it.
//
// The OS error is the calling thread's last Windows error when the exception is built, so build it
// right after the failing call (Throw<WinError>(site) does). The message comes from FormatMessageA
// and is cut before the character that precedes its first carriage return: a system text "Access
// is denied.\r\n" becomes "Access is denied". A text without a carriage return is taken whole; one
// that starts with a carriage return gives an empty message; when the system has no text the
// message stays "Unknown error". GetCode maps the Windows error to the library's status by
// WinErrorStatus.
#pragma once

#include <cstdint>
#include <string>

#include "vq/zel/osdep/OSException.h"

namespace vq {
namespace zel {
namespace osdep {

class WinError : public OSException {
 public:
  // The calling thread's last error.
  WinError();
  // A given Windows error code, with the system's text for it.
  explicit WinError(uint32_t windowsError);

  int32_t GetCode() const noexcept override;
};

// The status of a Windows error code: 0 for 0; 7 for 2, 3 and 15; 11 for 4; 0x80070005 for 5; 1 for
// 6 and 87; 2 for 8 and 14; 23 for 11; 8 for 16, 19, 32 and 33; 37 for 20; -508 for 23; 4 for 38;
// 9 for 39; -98 for 80; 42 for every other code.
int32_t WinErrorStatus(uint32_t windowsError) noexcept;

// The system's text for a Windows error code, trimmed as above; "Unknown error" when there is none.
std::string WindowsErrorText(uint32_t windowsError);

}  // namespace osdep
}  // namespace zel
}  // namespace vq

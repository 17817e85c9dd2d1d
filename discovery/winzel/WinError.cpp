/*
 * Captures a Windows error code with its system text when the exception is built. The default
 * constructor delegates to the other one, which fetches the text and passes the code to the base
 * class as a signed number. GetCode casts that number back and looks up the status at each call.
 */
#include "discovery/winzel/WinError.h"

#include "winapi_memory.h"
#include "winapi_messages.h"

namespace vq {
namespace zel {
namespace osdep {

int32_t WinErrorStatus(uint32_t windowsError) noexcept {
  switch (windowsError) {
    case 0: return 0;
    case 2: case 3: case 15: return 7;
    case 4: return 11;
    case 5: return static_cast<int32_t>(0x80070005u);
    case 6: case 87: return 1;
    case 8: case 14: return 2;
    case 11: return 23;
    case 16: case 19: case 32: case 33: return 8;
    case 20: return 37;
    case 23: return -508;
    case 38: return 4;
    case 39: return 9;
    case 80: return -98;
    default: return 42;
  }
}

std::string WindowsErrorText(uint32_t windowsError) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, windowsError, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    LocalFree(text);
    return "Unknown error";
  }
  std::string message(text, length);
  LocalFree(text);
  // System texts end ".\r\n": what precedes the carriage return's predecessor stays.
  const size_t cr = message.find('\r');
  // With a carriage return at 0, cr - 1 would wrap to the largest size_t and erase would throw
  // std::out_of_range.
  if (cr != std::string::npos) message.erase(cr == 0 ? 0 : cr - 1);
  return message;
}

// The last error is read before FormatMessageA runs, since that call can overwrite it.
WinError::WinError() : WinError(GetLastError()) {}

WinError::WinError(uint32_t windowsError)
    : OSException(WindowsErrorText(windowsError), static_cast<int32_t>(windowsError)) {}

int32_t WinError::GetCode() const noexcept {
  return WinErrorStatus(static_cast<uint32_t>(GetOSError()));
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

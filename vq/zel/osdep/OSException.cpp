/*
 * Builds the exception objects thrown for failed system calls and turns error numbers into text. A
 * PosixError made from a number alone gets its message from SystemErrorText, while the other
 * constructors store the caller's message unchanged. Both message and number are kept in the
 * OSException base, so what() and GetOSError() read stored values, and GetCode() derives the
 * status from that number.
 */
#include "vq/zel/osdep/OSException.h"

#include <cerrno>
#include <cstring>

namespace vq {
namespace zel {
namespace osdep {

namespace {

constexpr const char kUnknownError[] = "Unknown error";

// strerror_r comes in two flavours; each overload picks the text from its own result.
[[maybe_unused]] const char* PickText(int result, const char* buffer) {
  // A non-zero result means the lookup failed and the buffer can't be relied on; null sends
  // SystemErrorText to its numbered fallback.
  return result == 0 ? buffer : nullptr;
}
// This flavour may return a static string and leave the buffer untouched, so only the returned
// pointer counts.
[[maybe_unused]] const char* PickText(const char* result, const char*) { return result; }

}  // namespace

std::string SystemErrorText(int32_t osError) {
  if (osError == 0) return kUnknownError;
  char buffer[256];
  buffer[0] = '\0';
  const char* text = PickText(strerror_r(osError, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(osError);
  return text;
}

OSException::OSException() : message_(kUnknownError), osError_(0) {}

OSException::OSException(const char* message, int32_t osError)
    : message_(message != nullptr ? message : ""), osError_(osError) {}

OSException::OSException(const NarrowString& message, int32_t osError)
    : message_(message.Data(), message.Length()), osError_(osError) {}

OSException::OSException(const std::string& message, int32_t osError)
    : message_(message), osError_(osError) {}

const char* OSException::what() const noexcept { return message_.c_str(); }
int32_t OSException::GetCode() const noexcept { return kOSErrorCode; }
int32_t OSException::GetOSError() const noexcept { return osError_; }

// errno is read as the delegated constructor's argument, before SystemErrorText makes any call
// that could overwrite it.
PosixError::PosixError() : PosixError(static_cast<int32_t>(errno)) {}

PosixError::PosixError(int32_t osError) : OSException(SystemErrorText(osError), osError) {}

PosixError::PosixError(const char* message, int32_t osError) : OSException(message, osError) {}

PosixError::PosixError(const NarrowString& message, int32_t osError)
    : OSException(message, osError) {}

int32_t PosixError::GetCode() const noexcept {
  return GetOSError() == ENOENT ? kOSErrorFileNotFoundCode : kOSErrorCode;
}

const char* NotResolvedException::what() const noexcept {
  return "Not able to resolve the network name or address";
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

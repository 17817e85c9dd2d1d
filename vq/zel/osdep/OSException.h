// The operating-system layer's exceptions.
//
// OSException reports a failure of the operating system: a message and the system's error number.
// PosixError is what every failed system call of this layer throws; it takes the message from the
// system's text for the error number, copied when the exception is built, so a later change of errno
// or of the locale does not change it. NotResolvedException is raised by the host lookup when a name
// or address cannot be resolved. All are vq::zel::exception::Exception values: thrown by value through
// exception::Throw with a named site, read through what(), GetCode() and, for the first two,
// GetOSError().
#pragma once

#include <cstdint>
#include <string>

#include "vq/zel/StringBase.h"
#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace osdep {

// Status code of an operating-system failure, and of a missing file (ENOENT).
constexpr int32_t kOSErrorCode = 42;
constexpr int32_t kOSErrorFileNotFoundCode = 7;

class OSException : public exception::Exception {
 public:
  // Message "Unknown error", OS error 0.
  OSException();
  // The message as NUL-terminated narrow text (null is taken as empty), and the error number.
  OSException(const char* message, int32_t osError);
  OSException(const NarrowString& message, int32_t osError);
  OSException(const std::string& message, int32_t osError);

  const char* what() const noexcept override;
  // 42.
  int32_t GetCode() const noexcept override;
  // The system's error number (errno), 0 when none.
  virtual int32_t GetOSError() const noexcept;

 private:
  std::string message_;
  int32_t osError_;
};

class PosixError : public OSException {
 public:
  // The calling thread's errno; must run on the failing thread before anything else touches errno.
  PosixError();
  // The given error number with the system's text for it. An error number of 0 carries no system
  // text ("Success" would be a lie in an exception): the message is then "Unknown error".
  explicit PosixError(int32_t osError);
  // A message of the caller's, e.g. the dynamic loader's text, which has no error number.
  PosixError(const char* message, int32_t osError);
  PosixError(const NarrowString& message, int32_t osError);

  // 7 for ENOENT, 42 for every other error. An error number of 0 also gives 42: an exception never
  // reports success, even when the failing call left no error number behind.
  int32_t GetCode() const noexcept override;
};

// The host lookup found nothing for a name or address. GetCode is the base class's -1.
class NotResolvedException : public exception::Exception {
 public:
  NotResolvedException() noexcept = default;
  const char* what() const noexcept override;
};

// The system's text for an error number, as a copy (thread-safe, unlike strerror).
std::string SystemErrorText(int32_t osError);

}  // namespace osdep
}  // namespace zel
}  // namespace vq

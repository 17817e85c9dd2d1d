/*
 * Gives the fixed-text exception classes their what() and GetCode() bodies, which a handler
 * reaches by virtual call through a reference to Exception.
 */
#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace exception {

// Fallback for a derived class that does not override what(); a string literal needs no
// allocation, so this cannot fail while an error is being handled.
const char* Exception::what() const noexcept { return "unspecified exception"; }
int32_t Exception::GetCode() const noexcept { return code::kUnspecifiedException; }

// BoundExceeded shares OutOfRange's code, so only the text or type tells them apart. The message
// classes replace what() but inherit GetCode() from here: OutOfRange2 reports kOutOfRange.
VQ_ZEL_DEFINE_EXCEPTION(OutOfRange, "Out of range", code::kOutOfRange)
VQ_ZEL_DEFINE_EXCEPTION(BoundExceeded, "A request was made that would exceed the bounds",
                        code::kOutOfRange)
VQ_ZEL_DEFINE_EXCEPTION(DeserializationError, "Failed to deserialize", code::kDeserializationError)
VQ_ZEL_DEFINE_EXCEPTION(BufferOverflow, "Buffer overflowed", code::kBufferOverflow)
VQ_ZEL_DEFINE_EXCEPTION(BadGuidString, "Badly formatted Guid string.", code::kBadGuidString)
VQ_ZEL_DEFINE_EXCEPTION(InvalidSequence, "Invalid UTF8 encoding sequence", code::kInvalidSequence)
VQ_ZEL_DEFINE_EXCEPTION(InvalidArgument, "Invalid argument(s)", code::kInvalidArgument)
VQ_ZEL_DEFINE_EXCEPTION(InvalidLocale, "Invalid locale", code::kInvalidLocale)
VQ_ZEL_DEFINE_EXCEPTION(UnableToConvert, "Unable to convert.", code::kUnableToConvert)
VQ_ZEL_DEFINE_EXCEPTION(NotImplemented, "Not implemented", code::kNotImplemented)
VQ_ZEL_DEFINE_EXCEPTION(InvalidOperation, "Invalid operation", code::kInvalidOperation)
VQ_ZEL_DEFINE_EXCEPTION(Timeout, "Operation timed out", code::kTimeout)
VQ_ZEL_DEFINE_EXCEPTION(InitializationFailure, "Initialization failed",
                        code::kInitializationFailure)

}  // namespace exception
}  // namespace zel
}  // namespace vq

/*
 * Defines the file and object exceptions, pairing fixed message texts with codes through a macro,
 * except for AccessDenied, whose message is built from the path.
 */
#include "vq/zel/osdep/FileExceptions.h"

namespace vq {
namespace zel {
namespace exception {

VQ_ZEL_DEFINE_EXCEPTION(NonexistentException, "The object does not exist", code::kNonexistent)
VQ_ZEL_DEFINE_EXCEPTION(ObjectAlreadyExists, "Object already exists", code::kObjectAlreadyExists)
VQ_ZEL_DEFINE_EXCEPTION(FileWriteFailed, "Write file operation failed", code::kFileWriteFailed)
VQ_ZEL_DEFINE_EXCEPTION(FileReadFailed, "Read file operation failed", code::kFileReadFailed)
VQ_ZEL_DEFINE_EXCEPTION(FileAlreadyExists, "File already exists", code::kFileAlreadyExists)

AccessDenied::AccessDenied(const WideString& path)
    : MessageException<Exception>("Access denied: ", NarrowString(path).Data()) {}

// Written out by hand because the constructor hands its base only message text, not a code.
int32_t AccessDenied::GetCode() const noexcept { return code::kAccessDenied; }

}  // namespace exception
}  // namespace zel
}  // namespace vq

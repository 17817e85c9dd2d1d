#include "vq/zel/osdep/FileExceptions.h"

namespace vq {
namespace zel {
namespace exception {

#define VQ_ZEL_DEFINE_FILE_EXCEPTION(Name, Text, Code)      \
  const char* Name::what() const noexcept { return Text; } \
  int32_t Name::GetCode() const noexcept { return Code; }

VQ_ZEL_DEFINE_FILE_EXCEPTION(NonexistentException, "The object does not exist", code::kNonexistent)
VQ_ZEL_DEFINE_FILE_EXCEPTION(ObjectAlreadyExists, "Object already exists", code::kObjectAlreadyExists)
VQ_ZEL_DEFINE_FILE_EXCEPTION(FileWriteFailed, "Write file operation failed", code::kFileWriteFailed)
VQ_ZEL_DEFINE_FILE_EXCEPTION(FileReadFailed, "Read file operation failed", code::kFileReadFailed)
VQ_ZEL_DEFINE_FILE_EXCEPTION(FileAlreadyExists, "File already exists", code::kFileAlreadyExists)

#undef VQ_ZEL_DEFINE_FILE_EXCEPTION

AccessDenied::AccessDenied(const WideString& path)
    : MessageException<Exception>("Access denied: ", NarrowString(path).Data()) {}

int32_t AccessDenied::GetCode() const noexcept { return code::kAccessDenied; }

}  // namespace exception
}  // namespace zel
}  // namespace vq

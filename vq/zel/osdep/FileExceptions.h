// The file and object exceptions of the operating-system layer.
//
// Failures of file and directory operations that have a meaning of their own beyond the system's
// error number: a missing object, an object or file that already exists, a failed read or write
// while copying, and a refused access. Fixed texts and codes; AccessDenied names the path.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"
#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace exception {

// "The object does not exist", 0x8ABC700A.
VQ_ZEL_DECLARE_EXCEPTION(NonexistentException, Exception);
// "Object already exists", 0x8ABC7009.
VQ_ZEL_DECLARE_EXCEPTION(ObjectAlreadyExists, Exception);
// "Write file operation failed", 0x8ABC7011.
VQ_ZEL_DECLARE_EXCEPTION(FileWriteFailed, Exception);
// "Read file operation failed", 0x8ABC7012.
VQ_ZEL_DECLARE_EXCEPTION(FileReadFailed, Exception);
// "File already exists", 0x8ABC701B.
VQ_ZEL_DECLARE_EXCEPTION(FileAlreadyExists, Exception);

// "Access denied: " followed by the path in the locale's code set (characters it cannot hold
// become '?'), 0x8ABC7019.
class AccessDenied : public MessageException<Exception> {
 public:
  explicit AccessDenied(const WideString& path);
  explicit AccessDenied(const wchar_t* path) : AccessDenied(WideString(path)) {}
  int32_t GetCode() const noexcept override;
};

}  // namespace exception
}  // namespace zel
}  // namespace vq

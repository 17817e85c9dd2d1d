/*
 * Writes one file into the share directory and reports a bad name, a failed write or a
 * std::exception as 0.
 */
#include "migration/CreateActionXML.h"

#include "migration/OwnerAndPermissions.h"
#include "migration/SystemPaths.h"
#include "migration/TraceMessage.h"
#include "vq/zel/osdep/TextFile.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace migration {

int32_t CreateActionXML(const zel::WideString& fileName, const zel::NarrowString& text) noexcept {
  TraceMessage("CreateActionXML()", kTraceEntry);
  if (fileName.IsEmpty() || fileName.Find(L'/') != zel::WideString::npos ||
      fileName == zel::WideString(L".") || fileName == zel::WideString(L"..")) {
    return 0;
  }
  try {
    const zel::WideString path = zel::WideString(kShareDirectory) + fileName;
    {
      zel::osdep::TextFile file(zel::osdep::ToNarrowPath(path), zel::osdep::TextFile::kWrite);
      // The chain stops at the first step that fails. The block ends the file object's life before
      // the owner and permissions are set through the path.
      if (file.WriteString(text) < 0 || file.Flush() != 0 || file.Close() != 0) return 0;
    }
    SetToDefaultOwnerGroupAndPermissions(path);
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace migration
}  // namespace vq

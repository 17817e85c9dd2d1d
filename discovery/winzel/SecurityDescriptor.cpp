// LowIntegritySecurityDescriptor (declared in NamedEvent.h).
#include "discovery/winzel/NamedEvent.h"
#include "winapi_memory.h"
#include "winapi_security.h"

namespace vq {
namespace zel {
namespace osdep {

bool LowIntegritySecurityDescriptor(void* buffer, uint32_t size) {
  SECURITY_DESCRIPTOR absolute;
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE);
  PSECURITY_DESCRIPTOR label = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA("S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                           &label, nullptr)) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL sacl = nullptr;
    if (GetSecurityDescriptorSacl(label, &present, &sacl, &defaulted)) {
      SetSecurityDescriptorSacl(&absolute, present, sacl, FALSE);
    }
  }
  DWORD length = size;
  const bool built = MakeSelfRelativeSD(&absolute, buffer, &length) != FALSE;
  // The label's list is copied into the buffer above; only now may its descriptor go.
  LocalFree(label);
  return built;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

/* Security descriptors of the Windows-API stand-in. They only record what they are given: which
 * access-control lists are present, whether one is null, and for lists made from a string
 * descriptor the string's text of that list. Nothing enforces them (kernel objects are private to
 * the process, winapi_sync.h); tests read a descriptor back with
 * winapi_sim::DescribeSecurityDescriptor (winapi_sim_kernel.h).
 *
 * An absolute descriptor is a SECURITY_DESCRIPTOR that InitializeSecurityDescriptor prepared; its
 * lists point at the caller's memory. A self-relative descriptor is one block holding its lists:
 * ConvertStringSecurityDescriptorToSecurityDescriptorA returns one allocated with LocalAlloc (free
 * it with LocalFree), MakeSelfRelativeSD writes one into a caller's buffer. The string form
 * understood is a sequence of "O:", "G:", "D:" and "S:" parts; anything else fails with
 * ERROR_INVALID_PARAMETER. Calls on something that is not a descriptor fail with
 * ERROR_INVALID_PARAMETER as well. */
#ifndef VQ_WINAPI_SECURITY_H
#define VQ_WINAPI_SECURITY_H

#include "winapi_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SECURITY_DESCRIPTOR_REVISION 1u
#define SDDL_REVISION_1 1u

typedef struct VqAcl ACL, *PACL;
typedef void* PSECURITY_DESCRIPTOR;

typedef struct VqSecurityDescriptor {
  uint32_t marker;
  uint16_t revision;
  uint16_t control;
  PACL sacl;
  PACL dacl;
} SECURITY_DESCRIPTOR;

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
/* Absolute descriptors only. A present list may be null: the null DACL grants everyone access. */
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                      BOOL defaulted);
BOOL WINAPI SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL sacl,
                                      BOOL defaulted);
BOOL WINAPI GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* sacl,
                                      LPBOOL defaulted);
/* *bufferLength in: the buffer's size; out: the size needed (ERROR_INSUFFICIENT_BUFFER when the
 * buffer is smaller). */
BOOL WINAPI MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative,
                               LPDWORD bufferLength);
/* size may be null. */
BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision,
                                                                 PSECURITY_DESCRIPTOR* descriptor,
                                                                 PULONG size);

#ifdef __cplusplus
}
#endif

#endif

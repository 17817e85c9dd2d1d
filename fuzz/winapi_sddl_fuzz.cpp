// String security descriptors through the Windows-API stand-in's
// ConvertStringSecurityDescriptorToSecurityDescriptorA, the input (up to its first NUL) being the
// text. Against a model of the string form (a sequence of "O:", "G:", "D:" and "S:" parts, each
// ending where the next starts outside parentheses, a later part of a kind replacing an earlier
// one): the call succeeds exactly when the model reads the text; the descriptor it returns is
// self-relative, within the size it reports, holds exactly the lists the text has with their text,
// reads back through GetSecurityDescriptorSacl, and its SACL copies through an absolute descriptor
// and MakeSelfRelativeSD unchanged.
// What it returns is freed with LocalFree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winapi_base.h"
#include "winapi_memory.h"
#include "winapi_security.h"
#include "winapi_sim_kernel.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Lists {
  bool dacl = false;
  std::string daclText;
  bool sacl = false;
  std::string saclText;
};

bool IsStart(const std::string& text, size_t i) {
  return i + 1 < text.size() && text[i + 1] == ':' &&
         (text[i] == 'O' || text[i] == 'G' || text[i] == 'D' || text[i] == 'S');
}

bool Model(const std::string& text, Lists& lists) {
  if (text.empty()) return false;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsStart(text, i)) return false;
    const char kind = text[i];
    size_t j = i + 2;
    int depth = 0;
    while (j < text.size() && !(depth == 0 && IsStart(text, j))) {
      depth += text[j] == '(' ? 1 : text[j] == ')' ? -1 : 0;
      ++j;
    }
    const std::string body = text.substr(i + 2, j - i - 2);
    if (kind == 'D') {
      lists.dacl = true;
      lists.daclText = body;
    } else if (kind == 'S') {
      lists.sacl = true;
      lists.saclText = body;
    }
    i = j;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // An exact-size, NUL-terminated copy.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const std::string string(text.data());

  Lists expected;
  const bool valid = Model(string, expected);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ULONG bytes = 0;
  SetLastError(0);
  const BOOL ok = ConvertStringSecurityDescriptorToSecurityDescriptorA(text.data(), SDDL_REVISION_1, &descriptor,
                                                                      &bytes);
  Check((ok != FALSE) == valid);
  if (!ok) {
    Check(descriptor == nullptr && GetLastError() == ERROR_INVALID_PARAMETER);
    return 0;
  }
  Check(descriptor != nullptr && bytes > 0);

  // An exact-size copy of the block, so that a list read past what the call reported is caught.
  std::vector<char> block(static_cast<const char*>(descriptor), static_cast<const char*>(descriptor) + bytes);
  const winapi_sim::SecurityDescription d = winapi_sim::DescribeSecurityDescriptor(block.data());
  Check(d.valid && d.selfRelative);
  Check(d.daclPresent == expected.dacl && !d.daclNull && d.daclText == expected.daclText);
  Check(d.saclPresent == expected.sacl && !d.saclNull && d.saclText == expected.saclText);

  BOOL present = FALSE;
  BOOL defaulted = TRUE;
  PACL sacl = nullptr;
  Check(GetSecurityDescriptorSacl(block.data(), &present, &sacl, &defaulted) != FALSE);
  Check((present != FALSE) == expected.sacl && (sacl != nullptr) == expected.sacl && defaulted == FALSE);

  // A self-relative descriptor is not an absolute one to copy from.
  DWORD length = 0;
  Check(MakeSelfRelativeSD(block.data(), nullptr, &length) == FALSE && GetLastError() == ERROR_INVALID_PARAMETER);

  // Back through an absolute descriptor holding the same lists.
  SECURITY_DESCRIPTOR absolute;
  Check(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) != FALSE);
  if (expected.sacl) Check(SetSecurityDescriptorSacl(&absolute, TRUE, sacl, FALSE) != FALSE);
  if (expected.dacl) {
    // There is no getter for the DACL: a null one stands in for it.
    Check(SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE) != FALSE);
  }
  length = 0;
  Check(MakeSelfRelativeSD(&absolute, nullptr, &length) == FALSE && GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  std::vector<char> copy(length);
  Check(MakeSelfRelativeSD(&absolute, copy.data(), &length) != FALSE && length == copy.size());
  const winapi_sim::SecurityDescription c = winapi_sim::DescribeSecurityDescriptor(copy.data());
  Check(c.valid && c.selfRelative && c.saclPresent == expected.sacl && c.saclText == expected.saclText);
  Check(c.daclPresent == expected.dacl && c.daclNull == expected.dacl);

  Check(LocalFree(descriptor) == nullptr);
  return 0;
}

// Security descriptors of the Windows-API stand-in: they record which lists they hold and, for lists
// made from a string descriptor, that list's text. Nothing enforces them.
#include <cstddef>
#include <cstring>
#include <string>

#include "kernel/Internal.h"
#include "winapi_memory.h"
#include "winapi_security.h"

// A list as this stand-in records it: its size in bytes (header, text and NUL), then the text.
struct VqAcl {
  // Holds kAclMarker; SetList refuses a list without it.
  uint32_t marker;
  // Includes the padding, so it is a multiple of 4 and can be added to an offset directly.
  uint32_t size;
  // The text runs on past this one declared element, into the rest of the size bytes, and ends in
  // a NUL.
  char text[1];
};

namespace {

constexpr uint32_t kDescriptorMarker = 0x44535156u;  // "VQSD"
constexpr uint32_t kAclMarker = 0x43415156u;         // "VQAC"
// Control bits, with the values Windows gives its own SE_* flags. "Present" is kept apart from the
// list pointer because a list may be present and null, which is not the same as having no list.
constexpr uint16_t kDaclPresent = 0x0004;
constexpr uint16_t kDaclDefaulted = 0x0008;
constexpr uint16_t kSaclPresent = 0x0010;
constexpr uint16_t kSaclDefaulted = 0x0020;
constexpr uint16_t kSelfRelative = 0x8000;

// A self-relative descriptor: this header, then its lists at the offsets given (0: none).
struct SelfRelativeHeader {
  uint32_t marker;
  uint16_t revision;
  uint16_t control;
  uint32_t saclOffset;
  uint32_t daclOffset;
};

// Lets the BOOL functions set the last error and return in one statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The control word of a descriptor of this stand-in; false for anything else.
bool ReadControl(const void* descriptor, uint16_t& control) {
  if (descriptor == nullptr) return false;
  // Both kinds of descriptor are read through this type, which works only while marker, revision
  // and control have the same places in SelfRelativeHeader and SECURITY_DESCRIPTOR. Keep the two
  // in step.
  const auto* d = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
  if (d->marker != kDescriptorMarker) return false;
  control = d->control;
  return true;
}

// Gives the list of either kind of descriptor, or null if there is none. For a self-relative
// descriptor the result points into that descriptor's own block, so it dies with the block.
const VqAcl* ListAt(const void* descriptor, bool sacl) {
  uint16_t control;
  if (!ReadControl(descriptor, control)) return nullptr;
  // An absolute descriptor holds plain pointers to lists owned by others; a self-relative one
  // holds offsets.
  if ((control & kSelfRelative) == 0) {
    const auto* d = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    return sacl ? d->sacl : d->dacl;
  }
  const auto* h = static_cast<const SelfRelativeHeader*>(descriptor);
  const uint32_t offset = sacl ? h->saclOffset : h->daclOffset;
  if (offset == 0) return nullptr;
  return reinterpret_cast<const VqAcl*>(static_cast<const char*>(descriptor) + offset);
}

uint32_t ListBytes(const VqAcl* acl) { return acl == nullptr ? 0 : acl->size; }

// Bytes of a list holding text, padded so that what follows it stays aligned.
uint32_t ListSizeFor(const std::string& text) {
  // Adding 3 and clearing the low two bits rounds up to a multiple of 4. For 13 characters of
  // text: 8 bytes before the text, 13 and a NUL make 22, and 25 with the low bits cleared is 24.
  return static_cast<uint32_t>((offsetof(VqAcl, text) + text.size() + 1 + 3) & ~size_t{3});
}

// Writes a list holding text at p; returns its size.
uint32_t PutList(char* p, const std::string& text) {
  const uint32_t size = ListSizeFor(text);
  VqAcl header{kAclMarker, size, {0}};
  // Only the fields before text are copied from header, as its own text member is just a
  // placeholder.
  std::memcpy(p, &header, offsetof(VqAcl, text));
  // Clears the padding as well as the text, so no stale bytes remain behind the NUL.
  std::memset(p + offsetof(VqAcl, text), 0, size - offsetof(VqAcl, text));
  std::memcpy(p + offsetof(VqAcl, text), text.c_str(), text.size() + 1);
  return size;
}

struct Part {
  bool present = false;
  std::string text;
};

// The bound i + 1 keeps the look ahead inside the text. The test for NUL is needed because strchr
// also finds the terminator of "OGDS" and would accept it.
bool IsPartStart(const std::string& text, size_t i) {
  return i + 1 < text.size() && text[i + 1] == ':' && text[i] != '\0' &&
         std::strchr("OGDS", text[i]) != nullptr;
}

// Splits a string descriptor into its "O:", "G:", "D:" and "S:" parts (in that order in parts); a
// part ends where the next one starts outside parentheses. False for other text.
bool ParseParts(const std::string& text, Part parts[4]) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    if (!IsPartStart(text, i)) return false;
    size_t j = i + 2;
    // Letters and colons within parentheses belong to an entry, so a new part is looked for only
    // at depth 0. In "D:P(A;;GA;;;WD)S:(ML;;NW;;;LW)" the first part starts at 0 and ends at 15,
    // where "S:" begins, leaving "P(A;;GA;;;WD)".
    for (int depth = 0; j < text.size(); ++j) {
      if (depth == 0 && IsPartStart(text, j)) break;
      if (text[j] == '(') ++depth;
      if (text[j] == ')') --depth;
    }
    // The letter's place in "OGDS" is the index: O is 0, G 1, D 2 and S 3. A letter that comes
    // twice keeps its last text.
    Part& part = parts[std::strchr("OGDS", text[i]) - "OGDS"];
    part.present = true;
    part.text = text.substr(i + 2, j - i - 2);
    // j is at least i + 2, so the loop always advances; it stands at the next part or at the end.
    i = j;
  }
  return true;
}

// Builds a self-relative descriptor with the lists given (null: absent) into out (size bytes are
// there; ListBytes tells how many are needed).
void PutSelfRelative(char* out, uint16_t control, const VqAcl* sacl, const std::string* saclText,
                     const VqAcl* dacl, const std::string* daclText) {
  SelfRelativeHeader h{kDescriptorMarker, SECURITY_DESCRIPTOR_REVISION,
                       static_cast<uint16_t>(control | kSelfRelative), 0, 0};
  // The lists follow the header directly, SACL first. With two texts of 13 characters they land at
  // 16 and 40, and the block ends at 64.
  uint32_t at = sizeof h;
  // A text takes precedence over a list. With neither, the offset stays 0, and if control still
  // has the present bit, that reads back as a present null list.
  if (saclText != nullptr || sacl != nullptr) {
    h.saclOffset = at;
    at += PutList(out + at, saclText != nullptr ? *saclText : std::string(sacl->text));
  }
  if (daclText != nullptr || dacl != nullptr) {
    h.daclOffset = at;
    PutList(out + at, daclText != nullptr ? *daclText : std::string(dacl->text));
  }
  // The header goes in last because its offsets are known only once the lists are placed.
  std::memcpy(out, &h, sizeof h);
}

}  // namespace

extern "C" {

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (descriptor == nullptr || revision != SECURITY_DESCRIPTOR_REVISION) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  SECURITY_DESCRIPTOR d{kDescriptorMarker, SECURITY_DESCRIPTOR_REVISION, 0, nullptr, nullptr};
  // Overwrites whatever was there without reading it, so the memory may be uninitialised. Lists
  // set earlier are forgotten, not freed.
  std::memcpy(descriptor, &d, sizeof d);
  return TRUE;
}

// Shared by the two setters. The descriptor keeps the caller's list pointer and makes no copy, so
// the list must outlive the descriptor's use.
static BOOL SetList(PSECURITY_DESCRIPTOR descriptor, bool sacl, BOOL present, PACL list,
                    BOOL defaulted) {
  uint16_t control;
  // A self-relative descriptor has no pointers to set, so it is refused. A null list passes,
  // meaning a null list if present is true.
  if (!ReadControl(descriptor, control) || (control & kSelfRelative) != 0 ||
      (list != nullptr && list->marker != kAclMarker)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  auto* d = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  const uint16_t presentBit = sacl ? kSaclPresent : kDaclPresent;
  const uint16_t defaultedBit = sacl ? kSaclDefaulted : kDaclDefaulted;
  // Both bits are cleared first, so a second call leaves nothing of the first, such as an old
  // defaulted bit.
  d->control = static_cast<uint16_t>(control & ~(presentBit | defaultedBit));
  if (present) d->control |= presentBit;
  if (present && defaulted) d->control |= defaultedBit;
  (sacl ? d->sacl : d->dacl) = present ? list : nullptr;
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                      BOOL defaulted) {
  return SetList(descriptor, false, present, dacl, defaulted);
}

BOOL WINAPI SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL sacl,
                                      BOOL defaulted) {
  return SetList(descriptor, true, present, sacl, defaulted);
}

BOOL WINAPI GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* sacl,
                                      LPBOOL defaulted) {
  uint16_t control;
  // Everything is checked before the first write, so a failed call leaves the outputs alone.
  if (!ReadControl(descriptor, control) || present == nullptr || sacl == nullptr ||
      defaulted == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *present = (control & kSaclPresent) != 0 ? TRUE : FALSE;
  *defaulted = (control & kSaclDefaulted) != 0 ? TRUE : FALSE;
  *sacl = const_cast<PACL>(ListAt(descriptor, true));
  return TRUE;
}

BOOL WINAPI MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative,
                               LPDWORD bufferLength) {
  uint16_t control;
  if (!ReadControl(absolute, control) || (control & kSelfRelative) != 0 ||
      bufferLength == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const VqAcl* sacl = ListAt(absolute, true);
  const VqAcl* dacl = ListAt(absolute, false);
  // A null list adds nothing. An absolute descriptor with a null DACL and a SACL of 24 bytes needs
  // 16 + 24 = 40.
  const DWORD needed = static_cast<DWORD>(sizeof(SelfRelativeHeader) + ListBytes(sacl) +
                                          ListBytes(dacl));
  // Callers can ask for the size with a null or short buffer, then call again with the length
  // stored here.
  if (selfRelative == nullptr || *bufferLength < needed) {
    *bufferLength = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Copies the lists' text, so the result no longer depends on the lists of the absolute
  // descriptor. The control word keeps its present and defaulted bits.
  PutSelfRelative(static_cast<char*>(selfRelative), control, sacl, nullptr, dacl, nullptr);
  *bufferLength = needed;
  return TRUE;
}

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision,
                                                                 PSECURITY_DESCRIPTOR* descriptor,
                                                                 PULONG size) {
  if (winapi_kernel::FailInjected(winapi_sim::Call::kConvertSecurityDescriptor)) return FALSE;
  Part parts[4];  // O, G, D, S
  // The null test must come before ParseParts, which builds a std::string from text.
  if (text == nullptr || descriptor == nullptr || revision != SDDL_REVISION_1 ||
      !ParseParts(text, parts)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Owner and group parts are accepted but not stored; only the two lists reach the descriptor.
  const Part& dacl = parts[2];
  const Part& sacl = parts[3];
  size_t bytes = sizeof(SelfRelativeHeader);
  if (sacl.present) bytes += ListSizeFor(sacl.text);
  if (dacl.present) bytes += ListSizeFor(dacl.text);
  // The caller frees the block with LocalFree. A failure injected for task memory strikes here
  // too, and LocalAlloc then decides the last error.
  char* block = static_cast<char*>(LocalAlloc(LPTR, bytes));
  if (block == nullptr) return FALSE;
  const uint16_t control = static_cast<uint16_t>((sacl.present ? kSaclPresent : 0) |
                                                 (dacl.present ? kDaclPresent : 0));
  PutSelfRelative(block, control, nullptr, sacl.present ? &sacl.text : nullptr, nullptr,
                  dacl.present ? &dacl.text : nullptr);
  *descriptor = block;
  if (size != nullptr) *size = static_cast<ULONG>(bytes);
  return TRUE;
}

}  // extern "C"

namespace winapi_sim {

SecurityDescription DescribeSecurityDescriptor(const void* descriptor) {
  SecurityDescription d;
  uint16_t control;
  // For anything without the marker the result is returned as constructed, with no further reads
  // of the descriptor.
  if (!ReadControl(descriptor, control)) return d;
  d.valid = true;
  d.selfRelative = (control & kSelfRelative) != 0;
  d.daclPresent = (control & kDaclPresent) != 0;
  d.saclPresent = (control & kSaclPresent) != 0;
  const VqAcl* dacl = ListAt(descriptor, false);
  const VqAcl* sacl = ListAt(descriptor, true);
  // Null is reported only for a list said to be present; an absent list gives false here.
  d.daclNull = d.daclPresent && dacl == nullptr;
  d.saclNull = d.saclPresent && sacl == nullptr;
  if (dacl != nullptr) d.daclText = dacl->text;
  if (sacl != nullptr) d.saclText = sacl->text;
  return d;
}

}  // namespace winapi_sim

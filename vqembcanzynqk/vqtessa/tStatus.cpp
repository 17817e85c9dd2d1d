/*
 * Applies the first-failure-wins rule to status records and prints them. Short and full records
 * share one base, so set, merge and print test the structure size before they downcast to
 * tFullStatus and touch the place and stack fields. merge goes through set, which means the same
 * precedence rule decides whether anything of the other record is taken over.
 */
#include "vqembcanzynqk/vqtessa/tStatus.h"

#include "vqembcanzynqk/vqtessa/Text.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSAS100 {
namespace {

// A path longer than the field keeps its head and its tail: 49 characters, "..", 49 characters.
void storePath(char* field, const char* path) {
  const u32 max = tFullStatus::kFileSize - 1;
  // With a field of 101, max is 100 and keep is 49. A path of 120 characters keeps characters 0 to
  // 48 and 71 to 119, with the terminator at index 100.
  const u32 keep = (max - 2) / 2;
  u32 length = nVQTESSA000::textLength(path);
  if (length <= max) {
    nVQTESSA000::memoryCopy(field, path, length);
    field[length] = '\0';
    return;
  }
  nVQTESSA000::memoryCopy(field, path, keep);
  field[keep] = '.';
  field[keep + 1] = '.';
  nVQTESSA000::memoryCopy(field + keep + 2, path + length - keep, keep);
  field[keep * 2 + 2] = '\0';
}

void storeText(char* field, u32 size, const char* text) {
  u32 length = nVQTESSA000::textLength(text);
  if (length > size - 1) length = size - 1;
  nVQTESSA000::memoryCopy(field, text, length);
  field[length] = '\0';
}

}  // namespace

tFullStatus::tFullStatus() : tStatus(kFullSize), line_(0) {
  nVQTESSA000::memoryFill(component_, 0, sizeof component_);
  nVQTESSA000::memoryFill(file_, 0, sizeof file_);
  nVQTESSA000::memoryFill(stack_, 0, sizeof stack_);
}

bool tStatus::set(i32 code, const char* component, const char* file, u32 line) {
  if (code_ < 0) return false;
  // From 0 any nonzero code is taken, from a warning only a failure: after 5, a 7 is refused and
  // -52005 is stored.
  if (code_ == 0 ? code == 0 : code >= 0) return false;
  code_ = code;
  if (structureSize_ > kFullSize - 1) {
    tFullStatus* full = static_cast<tFullStatus*>(this);
    storeText(full->component_, tFullStatus::kComponentSize, component != nullptr ? component : "");
    storePath(full->file_, file != nullptr ? file : "");
    full->line_ = line;
    // A zero entry ends the stack trace, so this drops the trace of the code just replaced.
    full->stack_[0] = 0;
  }
  return true;
}

bool tStatus::merge(const tStatus& other) {
  const tFullStatus* from = other.isFull() ? static_cast<const tFullStatus*>(&other) : nullptr;
  bool changed = set(other.code_, from != nullptr ? from->component_ : "",
                     from != nullptr ? from->file_ : "", from != nullptr ? from->line_ : 0);
  // Comes after set, which empties the stack. The copy includes the terminating zero; a trace of
  // ten nonzero entries has none.
  if (changed && from != nullptr && isFull()) {
    tFullStatus* to = static_cast<tFullStatus*>(this);
    for (u32 i = 0; i < tFullStatus::kStackEntries; ++i) {
      to->stack_[i] = from->stack_[i];
      if (from->stack_[i] == 0) break;
    }
  }
  return changed;
}

i32 tStatus::print(char* buffer, u32 size) const {
  nVQTESSA000::tTextBuilder out(buffer, size);
  out.printf("\ntStatus contents:\n\tcode = %d\n", code_);
  if (isFull() && code_ != 0) {
    const tFullStatus* full = static_cast<const tFullStatus*>(this);
    out.printf("\tcomponent name = %s\n\tfile name: %s\n\tline number = %u\n\tstack trace:\n",
               full->component_, full->file_, full->line_);
    for (u32 i = 0; i < tFullStatus::kStackEntries; ++i) {
      out.printf("\t\t0x%08x\n", full->stack_[i]);
      if (full->stack_[i] == 0) break;
    }
  }
  return out.result();
}

}  // namespace nVQTESSAS100
}  // namespace nVQEMBCANZYNQK000

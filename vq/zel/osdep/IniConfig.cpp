/*
 * Keeps one INI document in memory and serves typed lookups and changes on it. Calls that take a
 * section and a key first refuse texts with a NUL inside, then replace empty names by the
 * defaults, and then hand document_ to the INI library, whose result code becomes the return
 * value. Only the constructor, Reload and Save touch the file. The two loads set loaded_ to their
 * outcome either way, while a failed Save leaves it as it was.
 */
#include "vq/zel/osdep/IniConfig.h"

#include <cstring>
#include <new>

#include "ini/Ini.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The INI library takes NUL-terminated texts: a text with a NUL inside would lose its tail.
bool StorableText(const NarrowString& text) { return std::strlen(text.Data()) == text.Length(); }

// Throws instead of returning null, so document_ never holds null and the methods use it
// unchecked. The caller owns the result and has to pass it to IniDestroy.
IniDocument* NewDocument() {
  IniDocument* document = IniCreateCommentFree(0);
  if (document == nullptr) throw std::bad_alloc();
  return document;
}

}  // namespace

IniConfig::IniConfig(const NarrowString& path, const NarrowString& section)
    : defaultSection_("Vq Works"),
      defaultKey_("Default"),
      section_(section),
      path_(path),
      document_(NewDocument()),
      loaded_(false) {
  // The text check comes first because the library would open a path cut at its first NUL, which
  // is another file. IniLoadFile reports success as 0, unlike the getters and setters, which
  // report it as 1.
  loaded_ = StorableText(path_) && IniLoadFile(document_, path_.Data()) == 0;
}

IniConfig::~IniConfig() { IniDestroy(document_); }

bool IniConfig::Reload() {
  // Made before the old document is destroyed. In the other order, a throw from NewDocument would
  // leave document_ pointing at a destroyed document, which the destructor would destroy again.
  IniDocument* fresh = NewDocument();
  IniDestroy(document_);
  document_ = fresh;
  // The old contents are gone by now, so a failed load does not bring them back.
  loaded_ = StorableText(path_) && IniLoadFile(document_, path_.Data()) == 0;
  return loaded_;
}

bool IniConfig::Save() {
  if (!StorableText(path_) || IniSaveFile(document_, path_.Data()) != 0) return false;
  loaded_ = true;
  return true;
}

// Looks at the caller's texts before the defaults are filled in. An empty text passes, since its
// length and its strlen are both 0, and SectionName or KeyName replaces it afterwards.
bool IniConfig::Storable(const NarrowString& section, const NarrowString& key) {
  return StorableText(section) && StorableText(key);
}

// Both branches name an existing string, so no temporary is made. The pointer leads into the
// argument or the member and must not be used after that string changes or dies.
const char* IniConfig::SectionName(const NarrowString& section) const {
  return (section.IsEmpty() ? defaultSection_ : section).Data();
}

const char* IniConfig::KeyName(const NarrowString& key) const {
  return (key.IsEmpty() ? defaultKey_ : key).Data();
}

namespace {

// A typed getter of the INI library: value converted to the accessor's type on success.
template <class Value, class Out>
bool GetValue(IniDocument* document, const char* section, const char* key,
              int (*get)(IniDocument*, const char*, const char*, Value*), Out& out) {
  // Value is deduced from the getter's last parameter, so the library writes into a variable of
  // its own type and the conversion to Out happens afterwards. Assigning out only after a result
  // of 1 is what keeps it untouched on failure.
  Value value{};
  if (get(document, section, key, &value) != 1) return false;
  out = Out(value);
  return true;
}

}  // namespace

bool IniConfig::GetBool(const NarrowString& section, const NarrowString& key, bool& out) {
  return Storable(section, key) &&
         GetValue(document_, SectionName(section), KeyName(key), IniGetBool, out);
}

bool IniConfig::GetDouble(const NarrowString& section, const NarrowString& key, double& out) {
  return Storable(section, key) &&
         GetValue(document_, SectionName(section), KeyName(key), IniGetDouble, out);
}

bool IniConfig::GetUInt(const NarrowString& section, const NarrowString& key, uint32_t& out) {
  return Storable(section, key) &&
         GetValue(document_, SectionName(section), KeyName(key), IniGetUInt, out);
}

bool IniConfig::GetInt(const NarrowString& section, const NarrowString& key, int32_t& out) {
  return Storable(section, key) &&
         GetValue(document_, SectionName(section), KeyName(key), IniGetInt, out);
}

bool IniConfig::GetString(const NarrowString& section, const NarrowString& key, NarrowString& out) {
  return Storable(section, key) &&
         GetValue(document_, SectionName(section), KeyName(key), IniGetString, out);
}

bool IniConfig::GetUnescapedString(const NarrowString& section, const NarrowString& key,
                                   NarrowString& out) {
  return Storable(section, key) &&
         GetValue(document_, SectionName(section), KeyName(key), IniGetUnescapedString, out);
}

bool IniConfig::SetBool(const NarrowString& section, const NarrowString& key, bool value) {
  return Storable(section, key) &&
         IniSetBool(document_, SectionName(section), KeyName(key), value ? 1 : 0) == 1;
}

bool IniConfig::SetDouble(const NarrowString& section, const NarrowString& key, double value) {
  return Storable(section, key) &&
         IniSetDouble(document_, SectionName(section), KeyName(key), value) == 1;
}

bool IniConfig::SetUInt(const NarrowString& section, const NarrowString& key, uint32_t value) {
  return Storable(section, key) &&
         IniSetUInt(document_, SectionName(section), KeyName(key), value) == 1;
}

bool IniConfig::SetInt(const NarrowString& section, const NarrowString& key, int32_t value) {
  return Storable(section, key) &&
         IniSetInt(document_, SectionName(section), KeyName(key), value) == 1;
}

bool IniConfig::SetString(const NarrowString& section, const NarrowString& key,
                          const NarrowString& value) {
  // The value is checked like the names: "ab", NUL, "cd" would be stored as "ab" and still count
  // as a success.
  return Storable(section, key) && StorableText(value) &&
         IniSetQuotedString(document_, SectionName(section), KeyName(key), value.Data()) == 1;
}

bool IniConfig::SetEscapedString(const NarrowString& section, const NarrowString& key,
                                 const NarrowString& value) {
  // A NUL is refused here too, although the value gets escaped: the library receives a bare
  // pointer and cannot see past the NUL to escape it.
  return Storable(section, key) && StorableText(value) &&
         IniSetEscapedString(document_, SectionName(section), KeyName(key), value.Data()) == 1;
}

int IniConfig::RemoveKey(const NarrowString& section, const NarrowString& key) {
  // A name that cannot be stored gives the same answer as a missing key.
  if (!Storable(section, key)) return 0;
  return IniRemoveKey(document_, SectionName(section), KeyName(key));
}

bool IniConfig::HasKey(const NarrowString& section, const NarrowString& key) {
  return Storable(section, key) && IniHasKey(document_, SectionName(section), KeyName(key)) == 1;
}

void IniConfig::ListKeys(const NarrowString& section, Vector<NarrowString>& keys) {
  // Done before the section check, so a refused section leaves an empty list and not the names of
  // an earlier call. The old elements die in this statement, so section must not refer to one of
  // them.
  Vector<NarrowString>().Swap(keys);
  if (!StorableText(section)) return;
  const char* name = SectionName(section);
  const int count = IniGetKeyCount(document_, name);
  keys.Reserve(static_cast<uint32_t>(count));
  // The library numbers keys from 1: with 3 keys, i runs through 1, 2 and 3.
  for (int i = 1; i <= count; ++i) {
    const char* key = nullptr;
    // A position that yields no name is skipped, so the list can be shorter than count.
    if (IniGetKeyNameAt(document_, name, i, &key) == 1) keys.PushBack(NarrowString(key));
  }
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

// IniConfig: typed access to one INI configuration file for the support library.
//
// The file is loaded when the object is made and can be reloaded; lookups are typed, changes stay
// in memory until Save writes the whole file back with the INI library's crash-safe save (a
// temporary file beside it, " = " separators, flush and fsync, rename over the file, mode and owner
// kept). Documents are always comment-free, so every user writes the same bytes whatever kind of
// document the INI library makes by default.
//
// An empty section text means the default section "Vq Works", an empty key text the default key
// "Default". INI failures never throw: lookups and changes report them as false (or 0), including
// values that do not convert. Allocation failures throw std::bad_alloc. Texts holding NUL
// characters cannot be stored in the file and are refused (false).
//
// One thread at a time; two objects on the same file do not see each other's unsaved changes.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"

struct IniDocument;

namespace vq {
namespace zel {
namespace osdep {

class IniConfig {
 public:
  // Loads path; a missing or unreadable file gives an empty document and IsLoaded() false.
  // section is kept for the caller (Section()), who passes it to the lookups.
  IniConfig(const NarrowString& path, const NarrowString& section);
  ~IniConfig();
  IniConfig(const IniConfig&) = delete;
  IniConfig& operator=(const IniConfig&) = delete;

  // Replaces the document by a freshly loaded one; changes not saved are lost. Returns the loaded
  // flag: true when the file was read. When no new document can be made the old one stays and
  // std::bad_alloc is thrown.
  bool Reload();
  // Writes the document to the file; true on success, which also sets the loaded flag.
  bool Save();

  bool IsLoaded() const { return loaded_; }
  const NarrowString& Section() const { return section_; }
  const NarrowString& Path() const { return path_; }

  // True with the value when the key exists and its text converts; out untouched otherwise.
  bool GetBool(const NarrowString& section, const NarrowString& key, bool& out);
  bool GetDouble(const NarrowString& section, const NarrowString& key, double& out);
  bool GetUInt(const NarrowString& section, const NarrowString& key, uint32_t& out);
  bool GetInt(const NarrowString& section, const NarrowString& key, int32_t& out);
  bool GetString(const NarrowString& section, const NarrowString& key, NarrowString& out);
  // The value with its escapes (\n, \t, \xHH, ...) resolved.
  bool GetUnescapedString(const NarrowString& section, const NarrowString& key, NarrowString& out);

  // True when the value is stored. Names holding line breaks, '=' or ']', and values holding line
  // breaks, are refused by the INI library (false); SetEscapedString escapes line breaks instead.
  bool SetBool(const NarrowString& section, const NarrowString& key, bool value);
  bool SetDouble(const NarrowString& section, const NarrowString& key, double value);
  bool SetUInt(const NarrowString& section, const NarrowString& key, uint32_t value);
  bool SetInt(const NarrowString& section, const NarrowString& key, int32_t value);
  // Written between double quotes; read back without them.
  bool SetString(const NarrowString& section, const NarrowString& key, const NarrowString& value);
  bool SetEscapedString(const NarrowString& section, const NarrowString& key,
                        const NarrowString& value);

  // 1 when removed, 0 when the key (or its section) is missing.
  int RemoveKey(const NarrowString& section, const NarrowString& key);
  bool HasKey(const NarrowString& section, const NarrowString& key);
  // Empties keys, reserves room for the section's key count and appends the section's key names
  // in file order; a missing section gives no names. Reserving more names than 32-bit sizes can
  // hold throws OutOfRange.
  void ListKeys(const NarrowString& section, Vector<NarrowString>& keys);

 private:
  static bool Storable(const NarrowString& section, const NarrowString& key);
  const char* SectionName(const NarrowString& section) const;
  const char* KeyName(const NarrowString& key) const;

  NarrowString defaultSection_;
  NarrowString defaultKey_;
  NarrowString section_;
  NarrowString path_;
  IniDocument* document_;
  bool loaded_;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

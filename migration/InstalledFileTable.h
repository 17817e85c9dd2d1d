// InstalledFileTable: the installed files of every package, by tarball, as the migration moves them
// from the registry into the XML database.
//
// package name -> tarball name -> file paths. Both maps order their keys without regard to letter
// case, so two names that differ only in case are one key: storing under such a name replaces the
// value and keeps the name as it was first stored (operator[] and assignment do exactly that).
#pragma once

#include <map>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"

namespace vq {
namespace migration {

struct LessNoCase {
  bool operator()(const zel::WideString& a, const zel::WideString& b) const {
    return a.LessNoCase(b);
  }
};

using FileList = zel::Vector<zel::Utf8String>;
using TarballMap = std::map<zel::WideString, FileList, LessNoCase>;
using InstalledFileTable = std::map<zel::WideString, TarballMap, LessNoCase>;

}  // namespace migration
}  // namespace vq

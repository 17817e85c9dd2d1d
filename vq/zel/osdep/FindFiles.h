// FindFiles: the paths that match a wildcard pattern (glob), as wide text.
//
// A pattern's wildcards are '*', '?' and '[...]'; a backslash makes the next character literal.
// A caller that builds a pattern from a directory or file name it did not write itself passes that
// name through EscapePattern first, so that a directory called "a[1]" is searched, not "a1".
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"

namespace vq {
namespace zel {
namespace osdep {

class FindFiles {
 public:
  // Option bits of Find.
  enum Option : uint32_t {
    kIncludeHidden = 1,      // names that begin with '.' (GLOB_PERIOD)
    kDirectoriesOnly = 2,    // directories only, each ending with '/'; relative patterns give none
    kResolveLinks = 4,       // a match that is a symbolic link is replaced by the link's text
    kAddDotEntries = 8,      // after the matches, "." and ".." of the first match's directory
  };

  FindFiles() = default;

  // The matches of pattern in glob's order, without entries named "." or "..". No match gives an
  // empty list. A directory that cannot be read stops the search with PosixError. A pattern the
  // locale's code set cannot hold, or a match that cannot be given back as wide text, throws
  // UnableToConvert rather than returning a different path.
  Vector<WideString> Find(const WideString& pattern, uint32_t options) const;
  // The same without option bits; unreadable directories are skipped.
  Vector<WideString> FindIgnoringErrors(const WideString& pattern) const;

  // The text with every wildcard character and backslash made literal by a backslash.
  static WideString EscapePattern(const WideString& text);
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

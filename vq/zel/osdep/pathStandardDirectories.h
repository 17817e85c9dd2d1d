// The standard directories of the file-system layer: the current directory, the temporary
// directory and the user's application-data directory.
#pragma once

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

// getcwd as wide text. PosixError when the system cannot give it (for example when the directory
// was removed); UnableToConvert when the locale's code set cannot hold it.
WideString CurrentDirectory();

// Changes the process's current directory (for every thread) and returns the previous one. A failed
// chdir throws PosixError and leaves the current directory as it was.
WideString ChangeCurrentDirectory(const WideString& path);

// $TMPDIR when it is set and not empty, else "/tmp".
WideString TempDirectory();

// $VQUSRAPPDATADIR when it holds an absolute path; otherwise the home directory ($HOME, or when it
// is unset or empty the real user's home from the password database) joined with "vqsys".
// PosixError when neither gives a home directory.
WideString GetUserAppDataDirectory();

}  // namespace osdep
}  // namespace zel
}  // namespace vq

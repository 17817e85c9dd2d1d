// Reading small files from places that other users can write to (such as /tmp) without being led
// elsewhere.
//
// The file is opened without following a symbolic link in its last component, must be a regular file
// (not a FIFO or device, which could block or never end) with a single link (a hard link planted in a
// world-writable directory names some other file of the same file system), and is read whole only
// when it holds at most the cap's bytes. Descriptors are close-on-exec and closed on every path.
#pragma once

#include <cstddef>
#include <string>

namespace nSmallFileReader {

// Largest file the daemon reads this way.
constexpr size_t kDefaultCap = 64 * 1024;

// Reads the file `name`, relative to the directory descriptor dirFd (or AT_FDCWD for a path), into
// contents. False, with contents empty, when the file is missing, a symbolic link, not a regular
// file, linked more than once, larger than cap, or unreadable.
bool ReadFileAt(int dirFd, const char* name, std::string& contents, size_t cap = kDefaultCap);
bool ReadFile(const std::string& path, std::string& contents, size_t cap = kDefaultCap);

}  // namespace nSmallFileReader

#include "vq/zel/osdep/SmallFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nSmallFileReader {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool ReadFileAt(int dirFd, const char* name, std::string& contents, size_t cap) {
  contents.clear();
  if (name == nullptr) return false;
  int raw;
  do {
    // O_NONBLOCK: opening a FIFO planted here must not hang the caller; the type check refuses it.
    raw = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  FileDescriptor fd(raw);
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > cap) return false;

  // Read one byte more than fstat reported, so a file that grew since then is refused rather than
  // cut at an arbitrary point.
  const size_t expected = static_cast<size_t>(st.st_size);
  std::string buffer(expected + 1, '\0');
  size_t used = 0;
  while (used < buffer.size()) {
    ssize_t n = ::read(fd.get(), &buffer[used], buffer.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > expected) return false;
  buffer.resize(used);
  contents.swap(buffer);
  return true;
}

bool ReadFile(const std::string& path, std::string& contents, size_t cap) {
  return ReadFileAt(AT_FDCWD, path.c_str(), contents, cap);
}

}  // namespace nSmallFileReader

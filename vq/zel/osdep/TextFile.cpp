/*
 * Wraps a C stream whose pointer is null while the file is closed, which the other methods test
 * before they use it. The constructor sets the pointer, and Close clears it, also on behalf of the
 * destructor. Reading locks the stream once per line so that it can take characters with the
 * unlocked calls.
 */
#include "vq/zel/osdep/TextFile.h"

#include <cerrno>

#include "vq/zel/SafeInteger.h"
#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/CloseFile.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The fopen modes by index; "e" makes the descriptor close-on-exec.
const char* const kModes[] = {"re", "r+e", "we", "w+e", "ae", "a+e"};

// Holds the stream's lock for a scope, so that a throwing append cannot leave it locked.
class StreamLock {
 public:
  explicit StreamLock(FILE* stream) : stream_(stream) { flockfile(stream_); }
  ~StreamLock() { funlockfile(stream_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  FILE* stream_;
};

}  // namespace

TextFile::TextFile(const char* path, uint32_t mode, bool noThrow) {
  // Stays EINVAL when the mode index is out of range, since fopen is then not called.
  int error = EINVAL;
  if (mode < sizeof kModes / sizeof kModes[0]) {
    stream_ = RetryOnInterrupt([&] { return fopen(path, kModes[mode]); });
    error = errno;
  }
  if (stream_ != nullptr) return;
  if (!noThrow) exception::Throw<PosixError>(sites::kTextFileOpen, error);
  errno = error;
}

TextFile::~TextFile() { Close(); }

int32_t TextFile::Close() noexcept {
  if (stream_ == nullptr) return -1;
  FILE* stream = stream_;
  // Cleared before closing, so that a second Close or the destructor cannot close the stream
  // twice.
  stream_ = nullptr;
  return CloseStream(stream);
}

int32_t TextFile::Flush() noexcept {
  if (stream_ == nullptr) return -1;
  return RetryOnInterrupt([&] { return fflush(stream_); }) == 0 ? 0 : -1;
}

int32_t TextFile::Write(const void* data, uint32_t length) {
  const int32_t result = SafeInteger::ToSigned(length);
  if (stream_ == nullptr) return -1;
  const char* p = static_cast<const char*>(data);
  size_t left = length;
  while (left > 0) {
    // Cleared so that a stale EINTR cannot make a failed write look interrupted and repeat it.
    errno = 0;
    const size_t written = fwrite(p, 1, left, stream_);
    p += written;
    left -= written;
    if (left > 0 && errno != EINTR) return -1;
  }
  return result;
}

NarrowString TextFile::ReadLine() {
  NarrowString line;
  if (stream_ == nullptr || feof(stream_)) return line;
  StreamLock lock(stream_);
  for (;;) {
    const int c = getc_unlocked(stream_);
    if (c != EOF) {
      line.Append(static_cast<char>(c));
      if (c == '\n') break;
      continue;
    }
    if (feof_unlocked(stream_)) {
      line.Append('\n');
      break;
    }
    // An interrupted read took nothing from the stream: read again.
    if (errno == EINTR) {
      // The error flag would otherwise stay set after the repeated read succeeds.
      clearerr_unlocked(stream_);
      continue;
    }
    // A real read error drops the characters gathered so far, so no truncated line reaches the
    // caller.
    line.Clear();
    break;
  }
  return line;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

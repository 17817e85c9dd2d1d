// A buffered text file over a C stream.
//
// Opened by path and one of six mode indices (the fopen modes "r", "r+", "w", "w+", "a", "a+"),
// read line by line and written in whole blocks. Closing syncs a file open for writing first on a
// real-time kernel (CloseStream). Interrupted system calls are repeated. The stream is close-on-exec.
// A TextFile belongs to one user at a time.
//
// A signal handler that interrupts the C library's write of a pipe or terminal makes it drop the
// buffered bytes; the threads of this layer block all signals, and regular files are not affected.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

class TextFile {
 public:
  enum Mode : uint32_t {
    kRead = 0,          // "r"
    kReadUpdate = 1,    // "r+"
    kWrite = 2,         // "w"
    kWriteUpdate = 3,   // "w+"
    kAppend = 4,        // "a"
    kAppendUpdate = 5,  // "a+"
  };

  // Opens the file. A failure (or a mode index above 5: EINVAL) throws PosixError with the error of
  // the failed call, unless noThrow is set; then the file stays closed and errno tells why.
  TextFile(const char* path, uint32_t mode, bool noThrow = false);
  TextFile(const NarrowString& path, uint32_t mode, bool noThrow = false)
      : TextFile(path.Data(), mode, noThrow) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool IsOpen() const noexcept { return stream_ != nullptr; }

  // Closes the file now (CloseStream) and reports what the destructor could not: 0, or -1 when the
  // final flush, sync or close failed. A closed file gives -1.
  int32_t Close() noexcept;
  // fflush; 0, or -1 on failure or when closed.
  int32_t Flush() noexcept;
  // Writes all `length` bytes: the length when everything was written, else -1 (also when closed).
  // A length above 0x7FFFFFFF cannot be reported and throws OutOfRange before anything is written.
  int32_t Write(const void* data, uint32_t length);
  int32_t WriteString(const NarrowString& text) { return Write(text.Data(), text.Length()); }

  // The next line with its '\n'. The last line of a file comes back with a '\n' even when the file
  // lacks one; once the end has been reached the next call gives "\n" alone when the file ended
  // with '\n' ... and then empty text. A closed file, a stream already at its end and a read error
  // give empty text.
  NarrowString ReadLine();

 private:
  FILE* stream_ = nullptr;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

// An unbuffered binary file on a descriptor.
//
// Opened by wide path (converted strictly to the locale's code set, see pathText.h) with mode bits, read and written in
// exact byte counts, and in sized blocks: a 4-byte length followed by that many bytes. Every system
// call is repeated while it is interrupted by a signal, except close, which runs once; closing syncs
// a descriptor open for writing first on a real-time kernel (CloseDescriptor). The descriptor is
// close-on-exec. A BinaryFile belongs to one user at a time.
//
// Results are int32: a byte count or position, or -1 with errno as the failing call set it. Every
// operation on a closed file gives -1 and does nothing else, except Truncate and Flush, which throw.
#pragma once

#include <cstdint>

#include "vq/zel/AutoBuffer.h"
#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

class BinaryFile {
 public:
  // Mode bits, ORed together.
  enum Mode : uint32_t {
    kRead = 0x01,       // O_RDONLY
    kWrite = 0x02,      // O_WRONLY
    kReadWrite = 0x04,  // O_RDWR
    kTruncate = 0x08,   // O_TRUNC
    kCreate = 0x10,     // O_CREAT, permissions 0600 (less the umask)
  };

  // Closed.
  BinaryFile() noexcept = default;
  // Opens with Open, or with OpenNoThrow when noThrow is set (then check IsOpen).
  BinaryFile(const WideString& path, uint32_t mode, bool noThrow = false);
  ~BinaryFile() { Close(); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  bool IsOpen() const noexcept { return descriptor_ >= 0; }
  int Descriptor() const noexcept { return descriptor_; }

  // 0 on success, -1 on failure; -1 with errno EINVAL when the file is already open or the path holds
  // a NUL, EILSEQ when the locale's code set cannot hold the path (nothing is opened then).
  int32_t OpenNoThrow(const WideString& path, uint32_t mode);
  // OpenNoThrow; a failure throws PosixError with the error of the failed call.
  int32_t Open(const WideString& path, uint32_t mode);
  // CloseDescriptor: 0, or -1 when the sync or the close failed. The file is closed afterwards.
  int32_t Close() noexcept;

  // lseek: the new position, or -1 with the position unchanged (errno EOVERFLOW for a position that
  // int32 cannot hold).
  int32_t Seek(int32_t offset, int whence) noexcept;

  // One read or write: its result (bytes moved, 0 at end of file, or -1). At most 0x7FFFFFFF bytes.
  int32_t ReadSome(void* buffer, uint32_t count) noexcept;
  int32_t WriteSome(const void* data, uint32_t count) noexcept;

  // Reads exactly `count` bytes: count, or -1 when they could not all be read (end of file counts as
  // a failure); the position is then where it was before the call. A count above 0x7FFFFFFF cannot
  // be reported and throws OutOfRange before anything is read.
  int32_t Read(void* buffer, uint32_t count);
  // Writes exactly `count` bytes: count, or -1; a failed write does not move the position back.
  // A count above 0x7FFFFFFF throws OutOfRange before anything is written.
  int32_t Write(const void* data, uint32_t count);

  // Appends up to `count` bytes from one read to the buffer: the bytes read, or -1 (the buffer is
  // as it was). A buffer that cannot grow gives -1 with errno ENOMEM.
  int32_t ReadAppend(AutoBuffer& buffer, uint32_t count);
  // Appends exactly `count` bytes (Read): count, or -1 with the buffer and position as they were.
  int32_t ReadAppendExactly(AutoBuffer& buffer, uint32_t count);

  // Reads a sized block and appends its bytes: length + 4, or -1 with the buffer and the position
  // as they were. The length is an int32, byte-reversed first when `reversed` is set (big-endian on
  // the little-endian controller). A negative length, or one larger than what a regular file still
  // holds, is refused (errno EINVAL) without reading further; on other files the bytes are read in
  // bounded steps, so a lying length cannot make the buffer grow beyond what actually arrives.
  int32_t ReadSizedBlock(AutoBuffer& buffer, bool reversed);
  // Writes the 4-byte length (byte-reversed when `reversed` is set) and the bytes: length + 4, or -1
  // when either write failed or the length does not fit (length + 4 > 0x7FFFFFFF, errno EINVAL).
  int32_t WriteSizedBlock(ByteRange bytes, bool reversed);

  // ftruncate; failure throws PosixError.
  void Truncate(int64_t length);
  // fsync; failure throws PosixError.
  void Flush();

 private:
  int descriptor_ = -1;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

#include "vq/zel/osdep/BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/osdep/CloseFile.h"
#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

constexpr uint32_t kMaxCount = 0x7FFFFFFFu;
// The step in which a sized block of a file whose size is unknown (pipe, socket) is read.
constexpr uint32_t kBlockStep = 1u << 20;

int OpenFlags(uint32_t mode) {
  int flags = O_CLOEXEC;
  if (mode & BinaryFile::kRead) flags |= O_RDONLY;
  if (mode & BinaryFile::kWrite) flags |= O_WRONLY;
  if (mode & BinaryFile::kReadWrite) flags |= O_RDWR;
  if (mode & BinaryFile::kTruncate) flags |= O_TRUNC;
  if (mode & BinaryFile::kCreate) flags |= O_CREAT;
  return flags;
}

void CheckCount(uint32_t count) {
  if (count > kMaxCount) exception::Throw<exception::OutOfRange>(sites::kBinaryFileCountCast);
}

// lseek relative to the current position that keeps errno as it was.
void MoveBack(int descriptor, uint64_t bytes) {
  if (bytes == 0) return;
  const int saved = errno;
  lseek(descriptor, -static_cast<off_t>(bytes), SEEK_CUR);
  errno = saved;
}

uint32_t ByteSwap(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Bytes a regular file still holds after the current position; -1 when that is not known.
int64_t RemainingInRegularFile(int descriptor) {
  struct stat st;
  if (fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t position = lseek(descriptor, 0, SEEK_CUR);
  if (position < 0) return -1;
  return st.st_size > position ? static_cast<int64_t>(st.st_size - position) : 0;
}

// Runs op(bytes done so far) until count bytes have moved, repeating interrupted calls. False when
// a call moved nothing (end of file, errno 0) or failed otherwise; done tells how far it got.
template <class Op>
bool TransferAll(uint32_t count, uint32_t& done, Op op) {
  while (done < count) {
    const ssize_t n = RetryOnInterrupt([&] {
      errno = 0;
      return op(done);
    });
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace

BinaryFile::BinaryFile(const WideString& path, uint32_t mode, bool noThrow) {
  if (noThrow) {
    OpenNoThrow(path, mode);
  } else {
    Open(path, mode);
  }
}

int32_t BinaryFile::OpenNoThrow(const WideString& path, uint32_t mode) {
  if (IsOpen()) {
    errno = EINVAL;
    return -1;
  }
  // Strictly converted, as every path of the library: a path the locale's code set cannot hold
  // would otherwise open a different file, with '?' in place of what did not convert.
  NarrowString narrow;
  try {
    narrow = ToNarrowPath(path);
  } catch (const exception::UnableToConvert&) {
    errno = EILSEQ;
    return -1;
  } catch (const exception::Exception&) {  // a NUL inside, or no converter for the code set
    errno = EINVAL;
    return -1;
  }
  const int flags = OpenFlags(mode);
  const int fd = RetryOnInterrupt([&] {
    return (mode & kCreate) ? open(narrow.Data(), flags, 0600) : open(narrow.Data(), flags);
  });
  if (fd < 0) return -1;
  descriptor_ = fd;
  return 0;
}

int32_t BinaryFile::Open(const WideString& path, uint32_t mode) {
  if (OpenNoThrow(path, mode) != 0) exception::Throw<PosixError>(sites::kBinaryFileOpen, errno);
  return 0;
}

int32_t BinaryFile::Close() noexcept {
  if (!IsOpen()) return -1;
  const int fd = descriptor_;
  descriptor_ = -1;
  return CloseDescriptor(fd);
}

int32_t BinaryFile::Seek(int32_t offset, int whence) noexcept {
  if (!IsOpen()) return -1;
  const off_t before = lseek(descriptor_, 0, SEEK_CUR);
  if (before < 0) return -1;
  const off_t position = RetryOnInterrupt([&] { return lseek(descriptor_, offset, whence); });
  if (position > static_cast<off_t>(kMaxCount)) {
    // The caller cannot be told where the file stands: it stays where it was.
    lseek(descriptor_, before, SEEK_SET);
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int32_t>(position);
}

int32_t BinaryFile::ReadSome(void* buffer, uint32_t count) noexcept {
  if (!IsOpen()) return -1;
  return static_cast<int32_t>(
      RetryOnInterrupt([&] { return read(descriptor_, buffer, std::min(count, kMaxCount)); }));
}

int32_t BinaryFile::WriteSome(const void* data, uint32_t count) noexcept {
  if (!IsOpen()) return -1;
  return static_cast<int32_t>(
      RetryOnInterrupt([&] { return write(descriptor_, data, std::min(count, kMaxCount)); }));
}

int32_t BinaryFile::Read(void* buffer, uint32_t count) {
  CheckCount(count);
  if (!IsOpen()) return -1;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  if (!TransferAll(count, done,
                   [&](uint32_t at) { return read(descriptor_, p + at, count - at); })) {
    // End of file (errno 0) or an error: give back what was taken.
    MoveBack(descriptor_, done);
    return -1;
  }
  return static_cast<int32_t>(count);
}

int32_t BinaryFile::Write(const void* data, uint32_t count) {
  CheckCount(count);
  if (!IsOpen()) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  if (!TransferAll(count, done,
                   [&](uint32_t at) { return write(descriptor_, p + at, count - at); })) {
    if (errno == 0) errno = EIO;  // a write that moved nothing
    return -1;
  }
  return static_cast<int32_t>(count);
}

namespace {

// Grows the buffer by count and runs read(into, count) on the new space; the part not read is taken
// off again (all of it when read fails).
template <class ReadFn>
int32_t AppendWith(AutoBuffer& buffer, uint32_t count, ReadFn read) {
  const uint32_t size = buffer.Size();
  try {
    buffer.Grow(count);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  } catch (const exception::OutOfRange&) {
    errno = ENOMEM;
    return -1;
  }
  const int32_t n = read(buffer.MutableData() + size, count);
  const int saved = errno;
  buffer.Shrink(count - static_cast<uint32_t>(n > 0 ? n : 0));
  errno = saved;
  return n;
}

}  // namespace

int32_t BinaryFile::ReadAppend(AutoBuffer& buffer, uint32_t count) {
  if (!IsOpen()) return -1;
  count = std::min(count, kMaxCount);
  if (count == 0) return 0;
  return AppendWith(buffer, count, [this](uint8_t* into, uint32_t n) { return ReadSome(into, n); });
}

int32_t BinaryFile::ReadAppendExactly(AutoBuffer& buffer, uint32_t count) {
  CheckCount(count);
  if (!IsOpen()) return -1;
  if (count == 0) return 0;
  return AppendWith(buffer, count, [this](uint8_t* into, uint32_t n) { return Read(into, n); });
}

int32_t BinaryFile::ReadSizedBlock(AutoBuffer& buffer, bool reversed) {
  if (!IsOpen()) return -1;
  uint32_t raw;
  if (Read(&raw, 4) != 4) return -1;
  const uint32_t length = reversed ? ByteSwap(raw) : raw;
  // A length the file cannot hold is a damaged or hostile file: refuse it before it sizes the
  // buffer. Lengths whose result length + 4 would not fit int32 are refused the same way.
  const int64_t remaining = RemainingInRegularFile(descriptor_);
  if (length > kMaxCount - 4 || (remaining >= 0 && static_cast<int64_t>(length) > remaining)) {
    MoveBack(descriptor_, 4);
    errno = EINVAL;
    return -1;
  }
  const uint32_t size = buffer.Size();
  uint32_t done = 0;
  while (done < length) {
    const uint32_t step = remaining >= 0 ? length - done : std::min(length - done, kBlockStep);
    if (ReadAppendExactly(buffer, step) != static_cast<int32_t>(step)) {
      const int saved = errno;
      buffer.Shrink(buffer.Size() - size);
      MoveBack(descriptor_, 4 + static_cast<uint64_t>(done));
      errno = saved;
      return -1;
    }
    done += step;
  }
  return static_cast<int32_t>(length + 4);
}

int32_t BinaryFile::WriteSizedBlock(ByteRange bytes, bool reversed) {
  if (!IsOpen()) return -1;
  if (bytes.size > kMaxCount - 4) {
    errno = EINVAL;
    return -1;
  }
  const uint32_t raw = reversed ? ByteSwap(bytes.size) : bytes.size;
  if (Write(&raw, 4) != 4) return -1;
  if (bytes.size != 0 && Write(bytes.data, bytes.size) != static_cast<int32_t>(bytes.size)) {
    return -1;
  }
  return static_cast<int32_t>(bytes.size + 4);
}

void BinaryFile::Truncate(int64_t length) {
  if (RetryOnInterrupt([&] { return ftruncate(descriptor_, static_cast<off_t>(length)); }) != 0) {
    exception::Throw<PosixError>(sites::kBinaryFileTruncate, errno);
  }
}

void BinaryFile::Flush() {
  if (RetryOnInterrupt([&] { return fsync(descriptor_); }) != 0) {
    exception::Throw<PosixError>(sites::kBinaryFileFlush, errno);
  }
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

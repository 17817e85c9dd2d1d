/*
 * Loads a PKF file into memory and walks its sectors in place. ReadPkfFile yields the buffer,
 * Parse checks the header and the first sector and derives the sector count, then FirstSector and
 * NextSector move an index that GetSector turns into a pointer into that buffer. Later sector
 * headers are checked only when fetched, so a parse without error does not vouch for them.
 */
#include "PkfImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ByteOrder.h"

namespace nFctl {

namespace {

constexpr uint8_t kMarker = 0xAA;
constexpr uint32_t kHeaderSize = 6;        // marker, three kept bytes, product, text length
constexpr uint32_t kMaxTextLength = 20;
constexpr uint32_t kSectorHeaderSize = 9;  // marker, address, size
constexpr uint32_t kMaxSectorSize = 8192;

const char kBadHeader[] = "Invalid PKF File : Bad Header.";
const char kBadSectorHeader[] = "Invalid PKF File : Bad Sector Header.";

}  // namespace

std::unique_ptr<uint8_t[]> ReadPkfFile(const std::string& path, uint32_t& size) {
  // Without O_NONBLOCK a FIFO would block the open for good, before the regular-file check below
  // could refuse it; reads of a regular file do not heed the flag.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  std::unique_ptr<uint8_t[]> buffer;
  struct stat info;
  // fstat looks at the descriptor already open, so the checks and the reads concern the same file
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<uint64_t>(info.st_size) <= kMaxPkfFileSize) {
    const uint32_t length = static_cast<uint32_t>(info.st_size);
    buffer.reset(new uint8_t[length]);
    uint32_t done = 0;
    while (done < length) {
      ssize_t n = ::read(fd, buffer.get() + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<uint32_t>(n);
    }
    if (done == length) {
      // Set only on success; with a null result the caller's size is left as it was.
      size = length;
    } else {
      buffer.reset();  // shrank while read, or a read error
    }
  }
  ::close(fd);
  return buffer;
}

PkfImage PkfImage::Parse(const uint8_t* buffer, uint32_t size, uint32_t expectedProduct) {
  PkfImage image;
  image.position_ = buffer;
  image.end_ = buffer + size;
  if (size < 5) {
    image.SetError(-200, kBadHeader);
    return image;
  }
  image.kept_[0] = buffer[1];
  image.kept_[1] = buffer[2];
  image.kept_[2] = buffer[3];
  image.product_ = buffer[4];
  if (buffer[0] != kMarker) {
    image.SetError(-200, kBadHeader);
    return image;
  }
  // A file that ends inside its header or the first sector header is refused before anything past
  // its end would be read.
  if (size < kHeaderSize) {
    image.SetError(-200, kBadHeader);
    return image;
  }
  // A length byte above 20 still counts as 20: with 30 the first sector starts at 6 + 20 = 26.
  const uint32_t textLength = buffer[5] < kMaxTextLength ? buffer[5] : kMaxTextLength;
  const uint32_t firstSector = kHeaderSize + textLength;
  // The first comparison keeps the unsigned subtraction from wrapping.
  if (size < firstSector || size - firstSector < kSectorHeaderSize) {
    image.SetError(-200, kBadHeader);
    return image;
  }
  const uint8_t* sector = buffer + firstSector;
  image.firstSector_ = sector;
  image.position_ = sector;
  if (sector[0] != kMarker) {
    image.SetError(-204, kBadSectorHeader);
    return image;
  }
  const uint32_t sectorSize = LoadLE32(sector + 5);
  if (sectorSize == 0) {
    image.SetError(-204, "Invalid PKF File : Bad Sector Size.");
    return image;
  }
  if (sectorSize > kMaxSectorSize) {
    image.SetError(-204, "Invalid PKF File : Unsupported Sector Size.");
    return image;
  }
  image.sectorSize_ = sectorSize;
  const uint32_t remaining = size - firstSector;
  // With 4096-byte sectors the stride is 4105, so 8210 remaining bytes make two sectors. At least
  // 9 bytes remain here, so a zero remainder means at least one sector.
  const uint32_t stride = sectorSize + kSectorHeaderSize;
  if (remaining % stride != 0) {
    image.SetError(-201, "Invalid PKF File : File Size is invalid.");
    return image;
  }
  image.sectorCount_ = remaining / stride;
  if (expectedProduct != kAnyPkfProduct && image.product_ != expectedProduct) {
    image.SetError(-202, "Selected PKF is for the wrong product.");
  }
  return image;
}

void PkfImage::SetError(int32_t code, const std::string& text) {
  errorCode_ = code;
  errorText_ = text;
}

PkfSector PkfImage::FirstSector() {
  index_ = 0;
  return GetSector();
}

PkfSector PkfImage::NextSector() {
  ++index_;
  return GetSector();
}

PkfSector PkfImage::GetSector() {
  // Also stops fetches on an image whose parsing failed before the count was set, where
  // firstSector_ may be null. The -203 replaces the parse code, so read that one first.
  if (index_ >= sectorCount_) {
    SetError(-203, "Invalid PKF Operation : No Sectors available.");
    progress_ = 100;
    return {-1, nullptr, 0};
  }
  const uint8_t* header = firstSector_ + static_cast<size_t>(index_) * (sectorSize_ + kSectorHeaderSize);
  position_ = header;
  if (header[0] != kMarker) {
    SetError(-204, kBadSectorHeader);
    progress_ = 100;
    return {-2, nullptr, 0};
  }
  const int32_t address = static_cast<int32_t>(LoadLE32(header + 1));
  if (LoadLE32(header + 5) != sectorSize_) {
    SetError(-205, "Invalid PKF File : Bad Size in Sector Header.");
    progress_ = 100;
    return {-2, nullptr, 0};
  }
  // Counts the sectors before this one: four sectors report 0, 25, 50 and 75, and 100 comes with
  // the fetch past the last.
  progress_ = static_cast<uint32_t>(100ull * index_ / sectorCount_);
  return {address, header + kSectorHeaderSize, sectorSize_};
}

}  // namespace nFctl

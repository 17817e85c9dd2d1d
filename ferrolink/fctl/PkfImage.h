// PKF firmware files: a short header, then equally sized sectors, each with its device address.
//
// File layout, little-endian: 0xAA, three kept bytes, product id, text length L, min(L, 20) bytes of
// text, then n sectors of (0xAA, uint32 address, uint32 size S of 1 to 8192, S data bytes). Every
// sector has the size of the first and the file ends right after the last one. Addresses number
// sectors; read as signed, -1 and -2 in a PkfSector mean "no sector left" and "bad sector header".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nFctl {

constexpr uint32_t kAnyPkfProduct = 0xFFFFFFFF;
// A larger file is refused as unreadable rather than read into memory.
constexpr uint32_t kMaxPkfFileSize = 64u * 1024u * 1024u;

struct PkfSector {
  int32_t address;      // -1: no sector left; -2: bad sector header
  const uint8_t* data;  // null unless a sector was fetched
  uint32_t size;
};

// The whole file in a new buffer, with its size; none when the file does not open, is not a
// regular file, is empty, is larger than kMaxPkfFileSize or does not read whole.
std::unique_ptr<uint8_t[]> ReadPkfFile(const std::string& path, uint32_t& size);

// A parsed image over the caller's buffer, which must outlive it; nothing is copied.
class PkfImage {
 public:
  // The first failing check records its code and text and ends parsing:
  //   -200 "Invalid PKF File : Bad Header." (shorter than a header and a first sector header, or no
  //        0xAA marker); -204 "... Bad Sector Header." / "... Bad Sector Size." / "... Unsupported
  //   Sector Size."; -201 "... File Size is invalid." (not a whole number of sectors); -202
  //   "Selected PKF is for the wrong product." (unless expectedProduct is kAnyPkfProduct).
  // Nothing past the buffer's end is read.
  static PkfImage Parse(const uint8_t* buffer, uint32_t size, uint32_t expectedProduct);

  int32_t GetErrorCode() const { return errorCode_; }
  const std::string& GetErrorText() const { return errorText_; }
  uint32_t GetSectorCount() const { return sectorCount_; }
  // Percent of the sector walk: 100 x index / count at the last fetch, 100 after a failed one.
  uint32_t GetProgress() const { return progress_; }
  uint8_t GetProduct() const { return product_; }
  uint32_t GetSectorSize() const { return sectorSize_; }
  void SetError(int32_t code, const std::string& text);

  PkfSector FirstSector();
  PkfSector NextSector();
  // The sector at the current index: -1 with -203 recorded past the last one; -2 with -204 for a bad
  // marker or -205 for a size other than the first sector's. The code stays recorded.
  PkfSector GetSector();

 private:
  PkfImage() = default;

  uint32_t progress_ = 0;
  uint32_t sectorCount_ = 0;
  std::string errorText_;
  int32_t errorCode_ = 0;
  const uint8_t* position_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* firstSector_ = nullptr;
  uint32_t index_ = 0;
  uint8_t product_ = 0;
  uint8_t kept_[3] = {};
  uint32_t sectorSize_ = 0;
};

}  // namespace nFctl

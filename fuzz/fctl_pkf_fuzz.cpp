// Fuzzes the PKF parser and both sector walks of the field upgrade on arbitrary files. The input is
// copied to a buffer of exactly its size, so a read past the file's end shows under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FieldUpgrade.h"
#include "PkfImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<uint8_t[]> file(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(file.get(), data, size);
  const uint32_t expected = size > 4 && (data[size - 1] & 1) != 0 ? nFctl::kAnyPkfProduct : nFctl::kFerrolinkProduct;
  nFctl::PkfImage image = nFctl::PkfImage::Parse(file.get(), static_cast<uint32_t>(size), expected);
  const int32_t code = image.GetErrorCode();
  if (code != 0 && code != -200 && code != -201 && code != -202 && code != -204) std::abort();
  if (code != 0) return 0;

  uint32_t eraseCount = 0;
  const int32_t checked = nFctl::CheckPkfSectors(image, eraseCount);
  if (checked != 0 && checked != -203) std::abort();
  if (checked != 0) return 0;
  if (eraseCount == 0 || eraseCount > 0xFFFF) std::abort();

  // The flashing walk after a passed check: every sector lies inside the file, and the walk ends
  // at the end of the sectors, not on a bad one.
  uint32_t sectors = 0;
  nFctl::PkfSector s = image.FirstSector();
  for (; s.data != nullptr && s.address >= 0; s = image.NextSector()) {
    if (s.data < file.get() || s.data + s.size > file.get() + size) std::abort();
    if (image.GetProgress() >= 100 || static_cast<uint32_t>(s.address) >= eraseCount) std::abort();
    if (++sectors > image.GetSectorCount()) std::abort();
  }
  if (s.data != nullptr || s.address != -1 || sectors != image.GetSectorCount() || image.GetProgress() != 100) {
    std::abort();
  }
  return 0;
}

// Fuzzes the PKF parser, both sector walks of the field upgrade and the file's way in: the bytes are
// parsed from a buffer of exactly their size (so a read past the file's end shows under the
// sanitizers), then written to a file in a temporary directory (made once, removed when the process
// ends) that ReadPkfFile must give back whole and FieldUpgrade must judge as the walks did.
//
// Input: a first byte of 0xAA (a PKF's marker) takes the whole input as the file. Any other first
// byte builds a file from the rest, so most runs get a well-formed header and sectors and reach the
// sector walks instead of the first checks:
//   flags (bit 0: product 27, else the next byte; bit 1: any sector size up to 8199, else 1 to 32;
//   bit 2: the parser accepts any product), text length, sector size (2 bytes), sector count (up to
//   11), then per sector a control byte (bits 0-1: the address from one byte, two bytes, a table of
//   edge values or four bytes; bit 2: a declared size off by the next byte; bit 3: a bad marker),
//   then the number of stray bytes to append (0 to 3).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FieldUpgrade.h"
#include "PkfImage.h"
#include "fctl_refusing_link_system.h"
#include "ferrolink/fctl/testsupport/PkfBuilder.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t LE(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Built {
  std::vector<uint8_t> file;
  uint32_t expected = nFctl::kFerrolinkProduct;
};

Built BuildFromInput(const uint8_t* data, size_t size) {
  using nFctl::testing::PkfSectorSpec;
  ByteSource in(data, size);
  Built built;
  const uint8_t flags = in.Byte();
  const uint8_t product = (flags & 1) != 0 ? 27 : in.Byte();
  const std::string text(in.Byte(), 't');
  const uint32_t sizeBits = in.LE(2);
  const uint32_t sectorSize = (flags & 2) != 0 ? sizeBits % 8200 : 1 + sizeBits % 32;
  if ((flags & 4) != 0) built.expected = nFctl::kAnyPkfProduct;
  static const uint32_t kEdges[] = {0xFFFE, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0};
  std::vector<PkfSectorSpec> sectors;
  for (uint32_t i = 0, n = in.Byte() % 12; i < n; ++i) {
    const uint8_t control = in.Byte();
    PkfSectorSpec s;
    switch (control & 3) {
      case 0: s.address = in.Byte(); break;
      case 1: s.address = in.LE(2); break;
      case 2: s.address = kEdges[in.Byte() % 8]; break;
      default: s.address = in.LE(4); break;
    }
    s.data = nFctl::testing::SectorData(i, sectorSize);
    if ((control & 4) != 0) s.declaredSize = static_cast<int32_t>(sectorSize + in.Byte() - 128);
    if ((control & 8) != 0) s.marker = in.Byte();
    sectors.push_back(s);
  }
  built.file = nFctl::testing::BuildPkf(product, text, sectors);
  built.file.resize(built.file.size() + in.Byte() % 4, 0xAA);
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Built built;
  if (size > 0 && data[0] == 0xAA) {
    built.file.assign(data, data + size);
    built.expected = size > 4 && (data[size - 1] & 1) != 0 ? nFctl::kAnyPkfProduct : nFctl::kFerrolinkProduct;
  } else {
    built = BuildFromInput(data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  }
  const size_t length = built.file.size();
  std::unique_ptr<uint8_t[]> file(new uint8_t[length == 0 ? 1 : length]);
  if (length > 0) std::memcpy(file.get(), built.file.data(), length);

  nFctl::PkfImage image = nFctl::PkfImage::Parse(file.get(), static_cast<uint32_t>(length), built.expected);
  int32_t code = image.GetErrorCode();
  if (code != 0 && code != -200 && code != -201 && code != -202 && code != -204) std::abort();
  uint32_t eraseCount = 0;
  if (code == 0) {
    code = nFctl::CheckPkfSectors(image, eraseCount);
    if (code != 0 && code != -203) std::abort();
  }
  if (code == 0) {
    if (eraseCount == 0 || eraseCount > 0xFFFF) std::abort();
    // The flashing walk after a passed check: every sector lies inside the file, and the walk ends
    // at the end of the sectors, not on a bad one.
    uint32_t sectors = 0;
    nFctl::PkfSector s = image.FirstSector();
    for (; s.data != nullptr && s.address >= 0; s = image.NextSector()) {
      if (s.data < file.get() || s.data + s.size > file.get() + length) std::abort();
      if (image.GetProgress() >= 100 || static_cast<uint32_t>(s.address) >= eraseCount) std::abort();
      if (++sectors > image.GetSectorCount()) std::abort();
    }
    if (s.data != nullptr || s.address != -1 || sectors != image.GetSectorCount() || image.GetProgress() != 100) {
      std::abort();
    }
  }

  // The same bytes as a file: read back whole, and judged by the upgrade as above. With no adapter
  // in the empty sysfs tree, a file that passes every check stops at opening the device (-102).
  static const vq::zel::testing::TempDir dir;
  if (dir.Path().empty()) return 0;
  const std::string path = dir.Write("fw.pkf", std::string(built.file.begin(), built.file.end()));
  uint32_t readSize = 0;
  std::unique_ptr<uint8_t[]> read = nFctl::ReadPkfFile(path, readSize);
  if (length == 0) {
    if (read) std::abort();
    return 0;
  }
  if (!read || readSize != length || std::memcmp(read.get(), file.get(), length) != 0) std::abort();
  if (built.expected != nFctl::kFerrolinkProduct) return 0;  // the upgrade takes product 27 only
  static FctlRefusingLinkSystem refusing;
  nFctl::DeviceEnvironment env;
  env.sysfsRoot = dir.Path();  // holds no USB device entry, only the file
  env.system = &refusing;
  env.setupProgram = dir.File("no-setup-program");
  env.sleep = [](uint32_t) {};
  if (nFctl::FieldUpgrade("*", path, false, env) != (code == 0 ? -102 : code)) std::abort();
  return 0;
}

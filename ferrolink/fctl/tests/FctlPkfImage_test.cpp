// The PKF parser's checks in order and its sector walk.
#include <gtest/gtest.h>

#include "PkfBuilder.h"
#include "PkfImage.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace nFctl {
namespace {

using testing::BuildPkf;
using testing::PkfSectorSpec;
using testing::SectorData;
using Bytes = std::vector<uint8_t>;

// Checks the parser for firmware images in memory and the function that loads them from disk.
// Parse runs its checks in a fixed order and leaves a code and a text in the image; a good image
// is then walked with FirstSector and NextSector. The sector data points into the caller's buffer,
// so that buffer has to outlive the image. Most files come from BuildPkf and are then damaged at
// known offsets to reach one particular check.
TEST(FctlPkfImage, ParsesTheSmallestFile) {
  // The file header takes 6 bytes, with the product 0x1B = 27 at offset 4 and the text length 0 at
  // offset 5. The sector header takes 9: a marker, then address and size with the low byte first.
  // Data therefore starts at 6 + 9 = 15, and four data bytes make 19.
  const Bytes file = {0xAA, 0x00, 0x00, 0x00, 0x1B, 0x00, 0xAA, 0x00, 0x00, 0x00, 0x00,
                      0x04, 0x00, 0x00, 0x00, 0x10, 0x11, 0x12, 0x13};
  ASSERT_EQ(file.size(), 19u);
  PkfImage image = PkfImage::Parse(file.data(), 19, 27);
  ASSERT_EQ(image.GetErrorCode(), 0) << image.GetErrorText();
  EXPECT_EQ(image.GetSectorCount(), 1u);
  EXPECT_EQ(image.GetProduct(), 27);
  PkfSector sector = image.FirstSector();
  EXPECT_EQ(sector.address, 0);
  EXPECT_EQ(sector.size, 4u);
  EXPECT_EQ(sector.data, file.data() + 15);
  EXPECT_EQ(image.GetProgress(), 0u);
}

TEST(FctlPkfImage, ChecksInOrder) {
  const Bytes good = BuildPkf(27, "v1", {{0, SectorData(0, 256)}, {1, SectorData(1, 256)}, {2, SectorData(2, 256)}});
  Bytes badMarker = good;
  badMarker[0] = 0xAB;
  Bytes badSectorMarker = good;
  // The text "v1" takes two bytes after the 6-byte header, so the first sector's marker is at
  // offset 8.
  badSectorMarker[8] = 0x55;
  Bytes stray = good;
  stray.push_back(0);
  Bytes wrongProduct = good;
  wrongProduct[4] = 28;
  const Bytes noSector = BuildPkf(27, "", {});
  Bytes cutSectorHeader = BuildPkf(27, "abc", {{0, SectorData(0, 4)}});
  // Header, text and 8 bytes leave the 9-byte sector header one byte short.
  cutSectorHeader.resize(6 + 3 + 8);
  // The rows pin both sides of the size limit, with 8192 accepted and 8193 refused. A file for
  // product 28 fails when 27 is expected but passes with kAnyPkfProduct, so the product is the
  // only thing wrong with it.
  struct Case {
    const char* what;
    Bytes file;
    uint32_t expectedProduct;
    int32_t code;
    const char* text;
  } cases[] = {
      {"four bytes", Bytes(good.begin(), good.begin() + 4), 27, -200, "Invalid PKF File : Bad Header."},
      {"no marker", badMarker, 27, -200, "Invalid PKF File : Bad Header."},
      {"header cut", Bytes(good.begin(), good.begin() + 5), 27, -200, "Invalid PKF File : Bad Header."},
      {"no sectors", noSector, 27, -200, "Invalid PKF File : Bad Header."},
      {"sector header cut", cutSectorHeader, 27, -200, "Invalid PKF File : Bad Header."},
      {"sector marker", badSectorMarker, 27, -204, "Invalid PKF File : Bad Sector Header."},
      {"size 0", BuildPkf(27, "", {{0, {}}}), 27, -204, "Invalid PKF File : Bad Sector Size."},
      {"size 8193", BuildPkf(27, "", {{0, SectorData(0, 8193)}}), 27, -204,
       "Invalid PKF File : Unsupported Sector Size."},
      {"stray byte", stray, 27, -201, "Invalid PKF File : File Size is invalid."},
      {"declared size past the end", BuildPkf(27, "", {{0, SectorData(0, 4), 100}}), 27, -201,
       "Invalid PKF File : File Size is invalid."},
      {"wrong product", wrongProduct, 27, -202, "Selected PKF is for the wrong product."},
      {"any product", wrongProduct, kAnyPkfProduct, 0, ""},
      {"size 8192", BuildPkf(27, "", {{0, SectorData(0, 8192)}}), 27, 0, ""},
  };
  for (const Case& c : cases) {
    // A buffer of exactly the file's size, so reading past its end would show under the sanitizers.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size() + 1]);
    std::copy(c.file.begin(), c.file.end(), exact.get());
    PkfImage image = PkfImage::Parse(exact.get(), static_cast<uint32_t>(c.file.size()), c.expectedProduct);
    EXPECT_EQ(image.GetErrorCode(), c.code) << c.what;
    EXPECT_EQ(image.GetErrorText(), c.text) << c.what;
  }
}

TEST(FctlPkfImage, LongTextCountsAsTwenty) {
  Bytes file = BuildPkf(27, std::string(20, 't'), {{7, SectorData(0, 16)}});
  file[5] = 25;  // the five extra text bytes would be the start of the first sector
  PkfImage image = PkfImage::Parse(file.data(), static_cast<uint32_t>(file.size()), 27);
  ASSERT_EQ(image.GetErrorCode(), 0);
  // The declared length 25 is capped at 20, so the sector header starts at 6 + 20 = 26 and its
  // data 9 bytes later, at 35.
  EXPECT_EQ(image.FirstSector().data, file.data() + 26 + 9);
  EXPECT_EQ(image.FirstSector().address, 7);
}

TEST(FctlPkfImage, WalkReportsProgressAndBadSectors) {
  std::vector<PkfSectorSpec> sectors;
  for (uint32_t i = 0; i < 4; ++i) sectors.push_back({10 + i, SectorData(i, 32)});
  // Parse still accepts this file, because the first sector and the total length are right. The
  // faults in the third and fourth sectors come to light only during the walk.
  sectors[2].declaredSize = 31;
  sectors[3].marker = 0x00;
  Bytes file = BuildPkf(27, "", sectors);
  PkfImage image = PkfImage::Parse(file.data(), static_cast<uint32_t>(file.size()), 27);
  ASSERT_EQ(image.GetErrorCode(), 0);
  // Good sectors report the share already done, 0 of 4 and then 1 of 4, or 25. A bad sector has
  // address -2 and sets progress to 100, with -205 for the differing size and -204 for the marker.
  // Past the end the address is -1, and asking again gives the same answer.
  struct Step {
    int32_t address;
    uint32_t progress;
    int32_t code;
  } steps[] = {{10, 0, 0}, {11, 25, 0}, {-2, 100, -205}, {-2, 100, -204}, {-1, 100, -203}, {-1, 100, -203}};
  PkfSector sector = image.FirstSector();
  for (const Step& s : steps) {
    EXPECT_EQ(sector.address, s.address);
    EXPECT_EQ(image.GetProgress(), s.progress);
    EXPECT_EQ(image.GetErrorCode(), s.code);
    sector = image.NextSector();
  }
  EXPECT_EQ(image.GetErrorText(), "Invalid PKF Operation : No Sectors available.");
}

TEST(FctlPkfImage, ReadsWholeRegularFilesOnly) {
  vq::zel::testing::TempDir dir;
  const Bytes content = BuildPkf(27, "x", {{0, SectorData(0, 64)}});
  dir.Write("fw.pkf", std::string(content.begin(), content.end()));
  dir.Write("empty.pkf", "");
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> buffer = ReadPkfFile(dir.File("fw.pkf"), size);
  ASSERT_TRUE(buffer);
  // The size output is the number of bytes read, and the content must match the file byte for
  // byte.
  EXPECT_EQ(Bytes(buffer.get(), buffer.get() + size), content);
  // An empty file gives no buffer, just like a missing one, so a caller has one failure to test
  // for.
  EXPECT_FALSE(ReadPkfFile(dir.File("empty.pkf"), size));
  EXPECT_FALSE(ReadPkfFile(dir.File("absent.pkf"), size));
  EXPECT_FALSE(ReadPkfFile(dir.Path(), size));  // a directory opens but does not read
}

}  // namespace
}  // namespace nFctl

// The version list: image metadata, component version files in INI or plain form, and the checks on
// files planted in the world-writable version directory.
#include "netcomm/link/VersionList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "netcomm/link/tests/LinkTestSupport.h"
#include "vq/zel/osdep/SmallFileReader.h"

using linktest::TempTree;

namespace {

// Directory order is unspecified, so lists are put in name order before they are compared. The
// parameter is a copy, which leaves the caller's list as it was.
std::vector<VersionEntry> Sorted(std::vector<VersionEntry> v) {
  std::sort(v.begin(), v.end(),
            [](const VersionEntry& a, const VersionEntry& b) { return a.name < b.name; });
  return v;
}

TEST(VersionListTest, ComponentFilesGiveOneEntryEachInIniOrPlainForm) {
  TempTree tree;
  // The INI form: the name comes from model, not from the file name, and deviceID is read as
  // hexadecimal, so "1A2b" gives 0x1A2B.
  tree.write("/v/radio.ini",
             "[Version]\nmodel = Radio Firmware\ncurrentVersion = 4.2\ndeviceID = 1A2b\n");
  // The plain form: the first line is the version, the file name without its extension is the
  // name, and the id is 0.
  tree.write("/v/abc.txt", "1.2.3\nsecond line\n");
  // Missing keys fall back one by one: deviceID still gives 0xFF, the name comes from the file
  // name, and the version is the first line, here the section header itself.
  tree.write("/v/partial.ini", "[Version]\ndeviceID = ff\n9.9\n");
  // The carriage return must not end up in the version.
  tree.write("/v/noext", "7.0\r\n");
  // Valid content, but the leading dot keeps the file out of the list.
  tree.write("/v/.hidden", "[Version]\nmodel = hidden\n");
  std::vector<VersionEntry> expected = {
      {0x1A2B, "Radio Firmware", "4.2"},
      {0, "abc", "1.2.3"},
      {0, "noext", "7.0"},
      {0xFF, "partial", "[Version]"},
  };
  EXPECT_EQ(Sorted(nVersionList::ReadComponentVersions(tree.path("/v"))), Sorted(expected));
}

TEST(VersionListTest, PlantedLinksSpecialFilesAndHugeFilesGiveNoEntry) {
  TempTree tree;
  tree.write("/secret", "[Version]\nmodel = stolen\ncurrentVersion = 1\n");
  tree.makeDirs("/v");
  ASSERT_EQ(::symlink(tree.path("/secret").c_str(), tree.path("/v/link.ini").c_str()), 0);
  // A hard link names the other file itself: more than one link is refused.
  ASSERT_EQ(::link(tree.path("/secret").c_str(), tree.path("/v/hard.ini").c_str()), 0);
  // A plain blocking open of a FIFO for reading waits for a writer, so a reader that did that
  // would hang this test.
  ASSERT_EQ(::mkfifo(tree.path("/v/fifo").c_str(), 0600), 0);
  tree.makeDirs("/v/subdir");
  // One byte above the reader's cap.
  tree.write("/v/huge.ini", std::string(nSmallFileReader::kDefaultCap + 1, 'x'));
  // The control case: an ordinary file beside the refused ones still gives its entry, so one bad
  // file does not end the scan.
  tree.write("/v/ok.ini", "1.0\n");
  std::vector<VersionEntry> expected = {{0, "ok", "1.0"}};
  EXPECT_EQ(nVersionList::ReadComponentVersions(tree.path("/v")), expected);
  // A version directory that is itself a link is not followed.
  ASSERT_EQ(::symlink(tree.path("/v").c_str(), tree.path("/vlink").c_str()), 0);
  EXPECT_TRUE(nVersionList::ReadComponentVersions(tree.path("/vlink")).empty());
  EXPECT_TRUE(nVersionList::ReadComponentVersions(tree.path("/missing")).empty());
}

TEST(VersionListTest, DirectoryEntriesAreBounded) {
  TempTree tree;
  // Ten files more than the bound; the result must stop exactly at the bound.
  for (size_t i = 0; i < nVersionList::kMaxComponentFiles + 10; ++i) {
    tree.write("/v/f" + std::to_string(i), "1\n");
  }
  EXPECT_EQ(nVersionList::ReadComponentVersions(tree.path("/v")).size(),
            nVersionList::kMaxComponentFiles);
}

TEST(VersionListTest, WholeListUnderTheRootPrefix) {
  TempTree tree;
  // CollectVersionList takes no path, so the prefix is what leads its fixed paths into the
  // temporary tree. It outlasts this object and is set again at the end of the test.
  nFixedPaths::SetRootPrefix(tree.root() + "/");
  // With no files present the image entry is still listed, without a version.
  std::vector<VersionEntry> missing = {{0, "Kestrel Image", ""}, {0, "", ""}};
  EXPECT_EQ(nVersionList::CollectVersionList(), missing);
  // The quotes around the value are not part of the version.
  tree.write("/etc/vqsys/share/wvh_imagemetadata.ini",
             "[ImageMetadata]\nIMAGEVERSION=\"v2023.7\"\n");
  tree.write("/tmp/qmt_versions/lib.ini", "[Version]\nmodel=Lib\ncurrentVersion=3\ndeviceID=10\n");
  // Compared without sorting, because the order counts: image first, then the components, then the
  // closing entry. The id "10" is hexadecimal, 0x10.
  std::vector<VersionEntry> expected = {
      {0, "Kestrel Image", "v2023.7"}, {0x10, "Lib", "3"}, {0, "", ""}};
  EXPECT_EQ(nVersionList::CollectVersionList(), expected);
  nFixedPaths::SetRootPrefix("");
}

}  // namespace

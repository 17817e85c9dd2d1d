// Discovery of adapters from a simulated sysfs tree.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "ChildWithDeadline.h"
#include "DeviceList.h"
#include "FerrolinkSimSysfs.h"
#include "SysfsAttributes.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace nFctl {
namespace {

using ferrolink_sim::AdapterUsbAttributes;
using ferrolink_sim::UsbAttributes;
using ferrolink_sim::WriteUsbEntry;
using vq::zel::testing::TempDir;

// Runs DeviceList and ReadSysfsAttribute against small directory trees that stand in for the USB
// part of sysfs. A test writes entries into a temporary directory, calls Refresh to scan it, and
// then reads the result through Snapshot or the two finders. The tree and the list are separate
// states, so a change on disk shows only after the next Refresh. Scans that could block on a FIFO
// run in a child process with a deadline. Listed holds four fields of a record as strings, so that
// whole sets of records can be compared at once.
struct Listed {
  std::string status, serial, name, version;
  bool operator==(const Listed& o) const {
    return status == o.status && serial == o.serial && name == o.name && version == o.version;
  }
};

// Keying by serial number removes the listing order from the comparison, since that order follows
// the directory. Two records with one serial would merge into one here, so the cases use distinct
// serials.
std::map<std::string, Listed> ByDirectorySerial(const DeviceList& list) {
  std::map<std::string, Listed> out;
  for (const DeviceRecord& r : list.Snapshot()) {
    EXPECT_EQ(r.discoveryStatus[0], '\0');
    out[r.serialNumber] = {r.status, r.serialNumber, r.name, r.version};
  }
  return out;
}

TEST(FctlDeviceList, ParsesAdapterEntriesAndSkipsTheRest) {
  TempDir root;
  // The serial attribute splits at hyphens into letter, serial number and name.
  // "A-0123-My-Adapter" keeps the later hyphen in the name, and "A--0125--Name" shows that a run
  // of hyphens separates like one. A lower-case letter is accepted, and an unknown one is still
  // listed, as "Invalid". The version places dots after the second and third digits: "1234" gives
  // "12.3.4" and "7" gives "7..". The vendor id must match in lower case.
  struct Case {
    const char* entry;
    UsbAttributes attributes;
    bool listed;
    Listed expected;
  } cases[] = {
      {"1-1", AdapterUsbAttributes("A-0123-My-Adapter", "0100"), true, {"Application", "0123", "My-Adapter", "01.0.0"}},
      {"1-2", AdapterUsbAttributes("b-0124-Name", "1234"), true, {"Bootloader", "0124", "Name", "12.3.4"}},
      {"1-3", AdapterUsbAttributes("A--0125--Name", "0100"), true, {"Application", "0125", "Name", "01.0.0"}},
      {"1-4", AdapterUsbAttributes("x-0126-N", "7"), true, {"Invalid", "0126", "N", "7.."}},
      {"1-5", AdapterUsbAttributes("A-0127", "0100"), false, {}},
      {"1-6", AdapterUsbAttributes("A-0128-", "0100"), false, {}},
      {"1-7", {{"idVendor", "29CA"}, {"idProduct", "4481"}, {"serial", "A-0129-N"}, {"bcdDevice", "0100"}}, false, {}},
      {"1-8", {{"idVendor", "29ca"}, {"idProduct", "4482"}, {"serial", "A-0130-N"}, {"bcdDevice", "0100"}}, false, {}},
      {"1-9", {{"idVendor", "29ca"}, {"idProduct", "4481"}, {"serial", "A-0131-N"}}, false, {}},  // no bcdDevice
      {"1-10", {{"idVendor", "29ca"}, {"idProduct", "4481"}, {"bcdDevice", "0100"}}, false, {}},  // no serial
      {"1-1:1.0", {{"bInterfaceClass", "ff"}}, false, {}},                                         // an interface
      {"usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}}, false, {}},                         // a hub
  };
  std::map<std::string, Listed> expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteUsbEntry(root.Path(), c.entry, c.attributes));
    if (c.listed) expected[c.expected.serial] = c.expected;
  }
  // A plain file among the entries must be passed over without making the whole refresh fail.
  root.Write("1-11", "a file, not a directory");
  DeviceList list(root.Path());
  ASSERT_EQ(list.Refresh(), 0);
  // Comparing the whole maps catches an entry wrongly listed as well as one wrongly left out.
  EXPECT_EQ(ByDirectorySerial(list), expected);
}

TEST(FctlDeviceList, FollowsLinksAndCutsLongFields) {
  TempDir root;
  TempDir elsewhere;
  std::string longName(150, 'n');
  ASSERT_TRUE(WriteUsbEntry(elsewhere.Path(), "dev", AdapterUsbAttributes("A-00ff-" + longName, "012345")));
  // Entries in the real sysfs device directory are symbolic links, so the scan has to follow a
  // link to reach the attributes.
  ASSERT_EQ(::symlink((elsewhere.Path() + "/dev").c_str(), (root.Path() + "/2-1").c_str()), 0);
  DeviceList list(root.Path());
  ASSERT_EQ(list.Refresh(), 0);
  std::vector<DeviceRecord> records = list.Snapshot();
  ASSERT_EQ(records.size(), 1u);
  // The name is cut from 150 characters to 99 instead of the entry being dropped.
  EXPECT_EQ(std::string(records[0].name), std::string(99, 'n'));
  // Only the first four digits of "012345" count: "01", then "2", then "3".
  EXPECT_STREQ(records[0].version, "01.2.3");
}

// An attribute that is a FIFO used to block the refresh for good; such an entry is now left out while
// the others are listed. The refresh runs in a child so a regression fails at the deadline.
TEST(FctlDeviceList, AttributeThatIsAFifoLeavesTheEntryOut) {
  TempDir root;
  ASSERT_TRUE(WriteUsbEntry(root.Path(), "1-1", AdapterUsbAttributes("A-0001-Good", "0100")));
  const char* const attributes[] = {"idVendor", "idProduct", "serial", "bcdDevice"};
  int entry = 2;
  for (const char* attribute : attributes) {
    const std::string name = "1-" + std::to_string(entry++);
    // Each entry is first written complete and valid, so the one attribute replaced below is the
    // only reason to leave it out. Entry "1-2" gets the serial "A-0002-Fifo".
    ASSERT_TRUE(WriteUsbEntry(root.Path(), name, AdapterUsbAttributes("A-000" + name.substr(2) + "-Fifo", "0100")));
    const std::string path = root.Path() + "/" + name + "/" + attribute;
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  // The child reports the number of records, with 100 added when the one it has is not the good one.
  const int status = testing::RunInChildWithDeadline([&] {
    DeviceList list(root.Path());
    // The outcome has to fit into the child's exit status, so 200 marks a failed refresh, well
    // apart from the record counts. One good record gives 1, one wrong record 101 and two records
    // 102.
    if (list.Refresh() != 0) return 200;
    std::vector<DeviceRecord> records = list.Snapshot();
    return static_cast<int>(records.size()) + (records.size() == 1 && std::string(records[0].name) == "Good" ? 0 : 100);
  });
  EXPECT_EQ(status, 1) << "-1: the refresh blocked on a FIFO";

  // The loop above started at "1-2" with idVendor, so the third attribute, serial, is the FIFO in
  // "1-4".
  const std::string directory = root.Path() + "/1-4/";
  char buffer[kSysfsAttributeSize];
  // Filling the buffer first proves that the failed read itself stored the empty string.
  std::memset(buffer, 'x', sizeof buffer);
  const int read = testing::RunInChildWithDeadline([&] {
    return ReadSysfsAttribute(directory.c_str(), "serial", buffer) == -1 && buffer[0] == '\0' ? 0 : 1;
  });
  EXPECT_EQ(read, 0) << "-1: the read blocked on a FIFO";
}

TEST(FctlDeviceList, MissingRootFailsAndKeepsTheRecords) {
  TempDir root;
  ASSERT_TRUE(WriteUsbEntry(root.Path(), "1-1", AdapterUsbAttributes("A-0123-Name", "0100")));
  DeviceList list(root.Path());
  ASSERT_EQ(list.Refresh(), 0);
  ferrolink_sim::RemoveUsbEntry(root.Path(), "1-1");
  DeviceList missing(root.Path() + "/absent");
  EXPECT_EQ(missing.Refresh(), -1);
  EXPECT_TRUE(missing.Snapshot().empty());
  // The entry is already gone from the tree, but this list has not been refreshed since and still
  // holds its record.
  EXPECT_EQ(list.Snapshot().size(), 1u);
  ASSERT_EQ(list.Refresh(), 0);
  EXPECT_TRUE(list.Snapshot().empty());
}

TEST(FctlDeviceList, LooksUpBySerialNameOrTheFirst) {
  TempDir root;
  DeviceList list(root.Path());
  ASSERT_EQ(list.Refresh(), 0);
  // The "*" selector means the first record, so on an empty list it finds nothing.
  EXPECT_FALSE(list.FindBySerial("*").found);

  ASSERT_TRUE(WriteUsbEntry(root.Path(), "1-1", AdapterUsbAttributes("A-0001-First", "0100")));
  ASSERT_TRUE(WriteUsbEntry(root.Path(), "1-2", AdapterUsbAttributes("B-0002-Second", "0100")));
  ASSERT_EQ(list.Refresh(), 0);
  // Directory order is not sorted and can differ between file systems. The test reads the first
  // entry itself instead of assuming that "1-1" comes first.
  std::string firstListed;
  DIR* dir = ::opendir(root.Path().c_str());
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') {
      firstListed = e->d_name;
      break;
    }
  }
  ::closedir(dir);

  DeviceLookup any = list.FindBySerial("*");
  ASSERT_TRUE(any.found);
  EXPECT_STREQ(any.record.serialNumber, firstListed == "1-1" ? "0001" : "0002");
  EXPECT_STREQ(list.FindByName("*").record.serialNumber, any.record.serialNumber);

  DeviceLookup bySerial = list.FindBySerial("0002");
  ASSERT_TRUE(bySerial.found);
  EXPECT_STREQ(bySerial.record.name, "Second");
  EXPECT_STREQ(bySerial.record.status, "Bootloader");
  EXPECT_STREQ(list.FindByName("First").record.serialNumber, "0001");

  // "0001" is a serial number here, and the lookup by name must not match it.
  DeviceLookup none = list.FindByName("0001");
  EXPECT_FALSE(none.found);
  DeviceRecord zero;
  std::memset(&zero, 0, sizeof zero);
  // A failed lookup hands back a record of zero bytes throughout, so its strings read as empty.
  EXPECT_EQ(std::memcmp(&none.record, &zero, sizeof zero), 0);
}

TEST(FctlSysfsAttributes, ReadsOneLineAndFailsOnMissingOrEmptyFiles) {
  TempDir dir;
  dir.Write("two", "first line\nsecond\n");
  dir.Write("empty", "");
  dir.Write("long", std::string(200, 'x'));
  char buffer[kSysfsAttributeSize];
  const std::string path = dir.Path() + "/";
  EXPECT_EQ(ReadSysfsAttribute(path.c_str(), "two", buffer), 0);
  EXPECT_STREQ(buffer, "first line");
  EXPECT_EQ(ReadSysfsAttribute(path.c_str(), "long", buffer), 0);
  // An overlong line is cut to 127 characters plus the terminator, and that still counts as
  // success.
  EXPECT_EQ(std::strlen(buffer), 127u);
  EXPECT_EQ(ReadSysfsAttribute(path.c_str(), "empty", buffer), -1);
  EXPECT_EQ(ReadSysfsAttribute(path.c_str(), "absent", buffer), -1);
  // The buffer held 127 characters after the long read, so the failed reads must have emptied it.
  EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
}  // namespace nFctl

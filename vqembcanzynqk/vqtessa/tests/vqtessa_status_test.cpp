// tStatus rules and the two code tables.
#include <gtest/gtest.h>

#include <string>

#include "vqembcanzynqk/tests/SimFixture.h"
#include "vqembcanzynqk/vqtessa/StatusMap.h"
#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace {

using namespace nVQEMBCANZYNQK000::nVQTESSAS100;

class CanStatusTest : public vqembcan_test::SimFixture {};

// `changed` is what set() returns: whether the second code replaced the first. A warning of 5
// stays when 7 follows but gives way to -52002, and -52000 stays whatever follows.
TEST_F(CanStatusTest, FirstFailureWinsAndWarningsYieldOnlyToFailures) {
  struct Case {
    int first, second, expected;
    bool changed;
  } cases[] = {
      {0, 0, 0, false},           {0, 5, 5, true},           {0, -52000, -52000, true},
      {5, 7, 5, false},           {5, -52002, -52002, true}, {-52000, -52002, -52000, false},
      {-52000, 5, -52000, false}, {-52000, 0, -52000, false}, {5, 0, 5, false},
  };
  for (const Case& c : cases) {
    tStatus status;
    status.set(c.first);
    EXPECT_EQ(status.set(c.second), c.changed) << c.first << " then " << c.second;
    EXPECT_EQ(status.getCode(), c.expected) << c.first << " then " << c.second;

    // merge() has to follow the same rule as set(), so each pair is run through it a second time.
    tStatus other;
    other.set(c.second);
    tStatus merged;
    merged.set(c.first);
    merged.merge(other);
    EXPECT_EQ(merged.getCode(), c.expected) << "merge " << c.first << " with " << c.second;
  }
}

TEST_F(CanStatusTest, FullFormRecordsThePlaceAndKeepsBothEndsOfALongPath) {
  std::string path = "/" + std::string(60, 'a') + "/" + std::string(88, 'b');  // 150 characters
  ASSERT_EQ(path.size(), 150u);
  tFullStatus status;
  EXPECT_EQ(sizeof(tStatus), 8u);
  // The component keeps its first 9 characters, "component", and drops the rest.
  EXPECT_TRUE(status.set(-52005, "component-too-long", path.c_str(), 77));
  EXPECT_STREQ(status.component(), "component");
  // 49 characters from the front, two dots and the last 49, from index 101 of the 150, make 100 in
  // all.
  EXPECT_EQ(std::string(status.file()), path.substr(0, 49) + ".." + path.substr(101));
  EXPECT_EQ(status.line(), 77u);

  tFullStatus into;
  status.stackTrace()[0] = 0x1234;
  // The zero marks the end of the trace after one entry.
  status.stackTrace()[1] = 0;
  into.merge(status);
  EXPECT_EQ(into.getCode(), -52005);
  EXPECT_STREQ(into.component(), "component");
  EXPECT_EQ(into.stackTrace()[0], 0x1234u);

  tStatus shortForm;
  shortForm.set(-52003);
  tFullStatus fromShort;
  fromShort.merge(shortForm);
  EXPECT_STREQ(fromShort.file(), "");
  EXPECT_EQ(fromShort.line(), 0u);
}

TEST_F(CanStatusTest, PrintsItsContentsOrReportsAFullBuffer) {
  char text[256];
  tStatus status;
  status.set(-52002);
  // The result is the length of the text without its end mark.
  EXPECT_EQ(status.print(text, sizeof text), 34);
  EXPECT_STREQ(text, "\ntStatus contents:\n\tcode = -52002\n");

  tFullStatus full;
  full.set(-52000, "can", "f.cpp", 9);
  ASSERT_GT(full.print(text, sizeof text), 0);
  EXPECT_STREQ(text,
               "\ntStatus contents:\n\tcode = -52000\n\tcomponent name = can\n\tfile name: f.cpp\n"
               "\tline number = 9\n\tstack trace:\n\t\t0x00000000\n");
  // Ten bytes can't hold the 34 characters, which gives -1 and not a shortened length.
  EXPECT_EQ(status.print(text, 10), -1);
}

// A code without a row goes out as -51001, whether it is a positive warning or a failure, so
// different codes can become the same one for the layer.
TEST_F(CanStatusTest, FrameworkCodesGoOutThroughTheirTable) {
  const int rows[][2] = {
      {0, 0},           {-52000, -51352}, {-52001, -51353}, {-52002, -51256}, {-52003, -51150},
      {-52005, -51009}, {-52006, -51101}, {-52007, -51550}, {-52008, -51202}, {-52010, -51104},
      {-52013, -51000}, {-52018, -51152}, {-52019, -51409}, {-52020, -51300}, {-52023, -51405},
      {-52024, -51401}, {-52031, -51106},
      // No row: warnings and the driver's own codes.
      {1, -51001},      {-52009, -51001}, {-52022, -51001}, {-52025, -51001}, {-2233, -51001},
  };
  for (const auto& row : rows) EXPECT_EQ(statusToLayerCode(row[0]), row[1]) << row[0];
}

// A code needn't survive a trip through both tables: -52007 goes out as -51550, which comes back
// as -52008, while it is -51400 that comes in as -52007.
TEST_F(CanStatusTest, LayerCodesComeInThroughTheirTable) {
  const int rows[][2] = {
      {0, 0},           {-51000, -52013}, {-51009, -52005}, {-51101, -52006}, {-51104, -52010},
      {-51106, -52031}, {-51150, -52003}, {-51152, -52018}, {-51256, -52002}, {-51300, -52020},
      {-51352, -52000}, {-51353, -52001}, {-51400, -52007}, {-51401, -52024}, {-51405, -52023},
      {-51409, -52019},
      // Not inverses: these come back as "unknown".
      {-51202, -52008}, {-51550, -52008}, {-51001, -52008}, {4, -52008},
  };
  for (const auto& row : rows) EXPECT_EQ(layerCodeToStatus(row[0]), row[1]) << row[0];
}

}  // namespace

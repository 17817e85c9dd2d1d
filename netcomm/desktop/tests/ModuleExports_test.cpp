// What the built library exports, and the exports that answer without a link object (none of them
// opens a port).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "netcomm/desktop/tests/DesktopModule.h"

namespace desktoptest {
namespace {

// The defined dynamic symbols of a shared object, as nm lists them.
std::set<std::string> DefinedExports(const char* path) {
  // If the pipe cannot be opened or nm prints nothing, the set is empty, so the comparison with
  // the expected names fails instead of passing unnoticed.
  std::set<std::string> names;
  const std::string command = std::string("nm -D --defined-only '") + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char name[400];
    // nm prints address, type letter and name. The first two are skipped, and a line with fewer
    // than three fields adds nothing. The width 399 leaves room for the terminator in name.
    if (std::sscanf(line, "%*s %*s %399s", name) == 1) names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(DesktopModuleExports, ExactlyThe38Names) {
  // The sets are compared whole, so an additional export fails the test as much as a lost one. The
  // names starting with _ZN are mangled C++ functions and encode their parameter types: changing a
  // parameter of nUsageReporting::report changes its exported name.
  const std::set<std::string> expected = {
      "QMT_NetworkCommunication_Reserve",
      "QMT_NetworkCommunication_observeUserProgramStarting",
      "QMT_NetworkCommunication_Unreserve",
      "QMT_NetworkCommunication_observeUserProgramDisabled",
      "QMT_NetworkCommunication_observeUserProgramAutonomous",
      "QMT_NetworkCommunication_observeUserProgramTeleop",
      "QMT_NetworkCommunication_observeUserProgramTest",
      "QMT_NetworkCommunication_getControlWord",
      "QMT_NetworkCommunication_getWatchdogActive",
      "QMT_NetworkCommunication_getAllianceStation",
      "QMT_NetworkCommunication_getMatchTime",
      "QMT_NetworkCommunication_getMatchInfo",
      "QMT_NetworkCommunication_getJoystickAxes",
      "QMT_NetworkCommunication_getJoystickButtons",
      "QMT_NetworkCommunication_getJoystickPOVs",
      "QMT_NetworkCommunication_setJoystickOutputs",
      "QMT_NetworkCommunication_getJoystickDesc",
      "QMT_NetworkCommunication_getPDPType",
      "QMT_NetworkCommunication_getNewTcpRecvMask",
      "setNewDataSem",
      "QMT_NetworkCommunication_setNewTcpDataSem",
      "setNewDataOccurRef",
      "QMT_NetworkCommunication_setNewTcpDataOccurRef",
      "QMT_NetworkCommunication_sendConsoleLine",
      "QMT_NetworkCommunication_sendError",
      "setErrorData",
      "setStatusData",
      "QMT_NetworkCommunication_getVersionString",
      "_ZN8nLoadOut17getModulePresenceENS_11tModuleTypeEh",
      "QMT_NetworkCommunication_nLoadOut_getModulePresence",
      "_ZN8nLoadOut14getTargetClassEv",
      "QMT_NetworkCommunication_nLoadOut_getTargetClass",
      "_ZN15nUsageReporting6reportENS_13tResourceTypeEhhPKc",
      "QMT_NetworkCommunication_nUsageReporting_report",
      "SetFBRTModule",
      "SetFBRTModuleHook",
      "SetFBRTTLSIndex",
      "SetFBRTTLSIndexHook",
  };
  // A set drops duplicates, so a name listed twice here would leave fewer than 38 and stop the
  // test before the comparison.
  ASSERT_EQ(38u, expected.size());
  EXPECT_EQ(expected, DefinedExports(QMT_DESKTOP_MODULE));
}

TEST(DesktopModuleExports, AnswersThatNeedNoLink) {
  DesktopModule m;
  char version[16];
  // The fill shows how far the call writes: the eight characters take indexes 0 to 7 and the
  // terminator index 8, so index 9 must still be 'x'.
  std::memset(version, 'x', sizeof version);
  m.GetVersionString(version);
  EXPECT_STREQ("23.1.0f8", version);
  EXPECT_EQ('x', version[9]);
  // A null buffer has to be accepted; returning at all is the check.
  m.GetVersionString(nullptr);
  EXPECT_TRUE(m.GetModulePresence(3, 1));
  EXPECT_EQ(1, m.GetModulePresenceC(3, 1));
  EXPECT_EQ(64, m.GetTargetClass());
  EXPECT_EQ(64, m.GetTargetClassC());
  EXPECT_EQ(0u, m.Report(1, 2, 3, "feature"));
  // 0x102 does not fit in eight bits and the feature is null, yet the report still returns 0.
  EXPECT_EQ(0u, m.ReportC(0x102, 2, 3, nullptr));
  // Without an object, unreserving does nothing.
  EXPECT_EQ(0, m.Unreserve());
  // The repeat shows that unreserving may be called any number of times, which the fixed-port
  // tests rely on in their teardown.
  EXPECT_EQ(0, m.Unreserve());
}

}  // namespace
}  // namespace desktoptest

// The adapter link against the simulated adapter driver.
#include <gtest/gtest.h>
#include <linux/can/netlink.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "AdapterLink.h"
#include "SimulatedAdapters.h"

namespace nFctl {
namespace {

using ferrolink_sim::Call;
using ferrolink_sim::Fault;
using ferrolink_sim::FaultKind;
using testing::SimulatedAdapters;

// Runs the adapter link against two simulated adapters and checks its results, its sockets and its
// log lines. SetUp fills the simulator and refreshes the device list. A test then builds a link
// from a selector and usually calls Open, which looks the selector up in that list and binds a
// socket, before it transacts, sends, receives or queries. Faults and adapter changes go through
// the ferrolink_sim functions, which act on state outside the link, so they can be applied while a
// link is open. The link's destructor closes its socket, which many tests confirm through the
// count of open sockets.
class FctlAdapterLink : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = sim_.Add(SimulatedAdapters::Serial(1), "Left Arm");
    second_ = sim_.Add(SimulatedAdapters::Serial(2), "Right Arm");
    // Gives the interface search one entry that is no adapter and that it has to pass over.
    ferrolink_sim::AddOtherInterface("lo");
    // The list holds what this refresh found, so a test that adds an adapter later has to refresh
    // again before it opens a link.
    ASSERT_EQ(list_.Refresh(), 0);
  }
  AdapterLink Link(const std::string& selector, bool createFlag = false) {
    return AdapterLink(selector, createFlag, sim_.System());
  }

  // Must stay declared before list_, whose initialiser calls sim_.SysfsRoot(); members are built
  // in declaration order.
  SimulatedAdapters sim_;
  int first_ = 0, second_ = 0;
  DeviceList list_{sim_.SysfsRoot()};
};

// An executable script in the test's directory.
std::string WriteScript(const vq::zel::testing::TempDir& dir, const std::string& name, const std::string& body) {
  // The shebang makes the file runnable by path, and the mode 0755 set afterwards gives it the
  // execute permission that needs.
  std::string path = dir.Write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(FctlHardwareAddress, FollowsTheSerialRule) {
  HardwareAddress address;
  ASSERT_TRUE(HardwareAddressForSerial("000102030405060708090A0B0C0D0E0F", address));
  EXPECT_EQ(address.family, 280);
  // The serial's bytes run from 00 to 0F, so byte i and byte i + 8 differ by 8 (00 and 08, 07 and
  // 0F). Eight address bytes of 8 come out, and six zeros fill up the 14.
  const uint8_t expected[14] = {8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(address.bytes, expected, sizeof expected), 0);

  // The simulator works out its own addresses, and opening by serial depends on both sides
  // agreeing. These serials compare the two calculations beyond the one fixed example.
  for (int n : {1, 2, 77}) {
    const std::string serial = SimulatedAdapters::Serial(n);
    uint8_t simulated[14];
    ASSERT_TRUE(HardwareAddressForSerial(serial, address));
    ASSERT_TRUE(ferrolink_sim::HardwareAddressOf(serial, simulated));
    EXPECT_EQ(std::memcmp(address.bytes, simulated, 14), 0) << serial;
  }
  // Both this serial and the next have the full 32 characters. Here the bad digit comes after ten
  // good bytes, there it is in the first byte, so a check of the length or of the start alone
  // would not be enough.
  EXPECT_FALSE(HardwareAddressForSerial("00010203040506070809g00B0C0D0E0F", address));
  EXPECT_FALSE(HardwareAddressForSerial("zz0102030405060708090A0B0C0D0E0F", address));
  EXPECT_FALSE(HardwareAddressForSerial("0001", address));
}

// The state tells which way the selector matched. Interfaces are numbered in the order SetUp added
// the adapters, so "Left Arm" is on can0 and the second serial on can1.
TEST_F(FctlAdapterLink, OpensBySerialOrByName) {
  struct Case {
    std::string selector;
    uint8_t state;
    std::string interface;
  } cases[] = {
      {SimulatedAdapters::Serial(2), AdapterLink::kOpenedBySerial, "can1"},
      {"Left Arm", AdapterLink::kOpenedByName, "can0"},
  };
  for (const Case& c : cases) {
    AdapterLink link = Link(c.selector);
    ASSERT_EQ(link.Open(list_), 0) << c.selector;
    EXPECT_EQ(link.GetState(), c.state);
    EXPECT_EQ(link.GetInterfaceName(), c.interface);
    EXPECT_TRUE(link.IsCanFd());
    // Each link dies at the end of its pass, so the count stays at one; a socket left behind by
    // the first pass would make it two here.
    ASSERT_EQ(ferrolink_sim::OpenSocketCount(), 1);
  }
  EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0);
}

TEST_F(FctlAdapterLink, ConfiguresAndBindsTheSocket) {
  ferrolink_sim::SetNextDescriptor(0);  // standard input closed: the socket gets descriptor 0
  {
    AdapterLink link = Link("*");
    ASSERT_EQ(link.Open(list_), 0);
    ferrolink_sim::SocketState socket = ferrolink_sim::GetSocket(0);
    ASSERT_TRUE(socket.open);
    EXPECT_EQ(socket.fdFrames, 1);
    EXPECT_EQ(socket.timestamping, 88);
    // The test does not assume which of the two records "*" picks. It asks the list for its choice
    // and expects the socket to be bound to that same adapter's interface.
    const bool firstListed = list_.FindBySerial("*").record.serialNumber == SimulatedAdapters::Serial(1);
    EXPECT_EQ(socket.boundIndex, ferrolink_sim::GetAdapter(firstListed ? first_ : second_).interfaceIndex);
    // A second open closes the first socket.
    ASSERT_EQ(link.Open(list_), 0);
    EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 1);
    // One socket is open in all and descriptor 0 is closed, so the second Open got a new
    // descriptor and did not keep the old one.
    EXPECT_FALSE(ferrolink_sim::GetSocket(0).open);
  }
  EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0);
}

// Zero is a valid descriptor. A destructor that took 0 to mean "no socket" would leave this one
// open.
TEST_F(FctlAdapterLink, SocketZeroIsClosedLikeAnyOther) {
  ferrolink_sim::SetNextDescriptor(0);
  {
    AdapterLink link = Link("Left Arm");
    ASSERT_EQ(link.Open(list_), 0);
    EXPECT_TRUE(ferrolink_sim::GetSocket(0).open);
  }
  EXPECT_FALSE(ferrolink_sim::GetSocket(0).open);
  EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0);
}

TEST_F(FctlAdapterLink, RefusesWhatItCannotFindOrSetUp) {
  const std::string unknownSerial = SimulatedAdapters::Serial(9);
  struct Case {
    const char* what;
    std::string selector;
    // Call::kCount stands for "no call fails": those rows fail because the selector matches
    // nothing, the others because one step of Open returns an error.
    Call fail;
  } cases[] = {
      {"unknown serial and no such name", unknownSerial, Call::kCount},
      {"unknown name", "Nobody", Call::kCount},
      {"socket", "*", Call::kSocket},
      {"socket option", "*", Call::kSetSockOpt},
      {"interface list", "*", Call::kInterfaceList},
      {"hardware address", "*", Call::kGetHardwareAddress},
      {"interface index", "*", Call::kGetIndex},
      {"bind", "*", Call::kBind},
  };
  for (const Case& c : cases) {
    // The fault stays in force for the whole pass and is lifted by hand below, unlike the counted
    // faults of 1 or 2 calls used in other tests.
    if (c.fail != Call::kCount) ferrolink_sim::FailCalls(c.fail, EIO, -1);
    {
      AdapterLink link = Link(c.selector);
      // Whichever step fails, the caller sees the same -102 and a link that counts as closed.
      EXPECT_EQ(link.Open(list_), -102) << c.what;
      EXPECT_EQ(link.GetState(), AdapterLink::kClosed) << c.what;
    }
    // Without this the fault would carry over into the next row and hide which step that row is
    // about.
    if (c.fail != Call::kCount) ferrolink_sim::FailCalls(c.fail, 0, 0);
    EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0) << c.what;
  }
}

TEST_F(FctlAdapterLink, ThirtyTwoCharacterNameIsTriedAsAName) {
  // It has 26 letters and 6 digits, the length of a serial, but G to Z are no hex digits. Length
  // alone must therefore not decide that a selector is a serial.
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  sim_.Add(SimulatedAdapters::Serial(3), name);
  ASSERT_EQ(list_.Refresh(), 0);
  AdapterLink link = Link(name);
  ASSERT_EQ(link.Open(list_), 0);
  EXPECT_EQ(link.GetState(), AdapterLink::kOpenedByName);
  EXPECT_EQ(link.GetInterfaceName(), "can2");
}

TEST_F(FctlAdapterLink, MatchingInterfaceNeedsTheSerialInTheList) {
  DeviceList stale(sim_.SysfsRoot());  // never refreshed: the interface is there, the record is not
  AdapterLink link = Link(SimulatedAdapters::Serial(1));
  // The serial gives a valid address and can0 carries it, yet Open fails, because a match among
  // the interfaces does not replace the missing record.
  EXPECT_EQ(link.Open(stale), -102);
}

TEST_F(FctlAdapterLink, FailedMtuQueryStillOpensWithoutCanFd) {
  // Only one MTU query fails, so the second Open below gets a real answer.
  ferrolink_sim::FailCalls(Call::kGetMtu, EIO, 1);
  AdapterLink link = Link(SimulatedAdapters::Serial(1));
  ASSERT_EQ(link.Open(list_), 0);
  EXPECT_FALSE(link.IsCanFd());
  // Now the query succeeds and reports 16, which also means no CAN FD. A failed query and a small
  // MTU end the same way, and neither stops Open.
  ferrolink_sim::ModifyAdapter(first_, [](ferrolink_sim::Adapter& a) { a.mtu = 16; });
  ASSERT_EQ(link.Open(list_), 0);
  EXPECT_FALSE(link.IsCanFd());
}

// Bit 0 of the status means the send failed and is judged first, so status 3 gives -1008; bit 1
// alone gives -1009. Next come the size, the marker and the length. The returned count covers two
// marker bytes, two length bytes and the payload: 5 returned with length 1 is complete (4 + 1),
// while length 2 would need 6 and gives -1010.
TEST(FctlJudgeServiceReply, JudgesInOrder) {
  struct Case {
    uint8_t status;
    uint16_t returned;
    uint8_t marker;
    uint16_t lengthField;
    int32_t result;
    // The length is reported separately from the result. With status 1 and a marked reply claiming
    // 2 bytes the result is -1008, yet the length is 2. It stays 0 when the receive failed, the
    // reply is too short or the marker is wrong.
    uint32_t replyLength;
  } cases[] = {
      {0, 5, 0xAA, 1, 0, 1},
      {3, 5, 0xAA, 1, -1008, 0},      // both bits
      {2, 5, 0xAA, 1, -1009, 0},      // receive failed, whatever the rest
      {0, 3, 0xAA, 1, -1010, 0},      // too short
      {1, 3, 0xAA, 1, -1008, 0},
      {0, 5, 0x55, 1, -1010, 0},      // unmarked
      {0, 5, 0xAA, 2, -1010, 2},      // less payload than claimed
      {1, 5, 0xAA, 2, -1008, 2},
      {0, 10, 0xAA, 200, -1010, 10},  // length above capacity: cut to 10 first, still incomplete
      {0, 14, 0xAA, 10, 0, 10},
      {1, 5, 0xAA, 1, -1008, 1},      // send failed
  };
  for (const Case& c : cases) {
    ServiceRequest request{};
    // Only the low byte of the count and of the length is written; the high bytes stay zero from
    // the initialiser, so the rows must keep both below 256.
    request.bytes[0] = static_cast<uint8_t>(c.returned);
    request.bytes[4] = c.status;
    request.bytes[6] = c.marker;
    request.bytes[7] = 0xAA;
    request.bytes[8] = static_cast<uint8_t>(c.lengthField);
    uint32_t replyLength = 0;
    // The capacity is 10. A claimed 200 is cut to 10, which needs 14 returned bytes, so 10
    // returned are still too few.
    EXPECT_EQ(JudgeServiceReply(request, 10, replyLength), c.result)
        << int(c.status) << " " << c.returned << " " << c.lengthField;
    EXPECT_EQ(replyLength, c.replyLength);
  }
}

TEST_F(FctlAdapterLink, TransactReportsTheDriversFaults) {
  struct Case {
    FaultKind kind;
    int32_t result;
  } cases[] = {
      {FaultKind::kIoctlFails, -1007},         {FaultKind::kSendFailed, -1008},
      {FaultKind::kReceiveFailed, -1009},      {FaultKind::kSendAndReceiveFailed, -1008},
      {FaultKind::kShortReply, -1010},         {FaultKind::kUnmarkedReply, -1010},
      {FaultKind::kLengthAboveCapacity, -1010},
  };
  AdapterLink link = Link(SimulatedAdapters::Serial(1));
  ASSERT_EQ(link.Open(list_), 0);
  for (const Case& c : cases) {
    Fault fault;
    fault.kind = c.kind;
    // Each pass injects a fresh fault and none is cleared. The exchange after the loop succeeds
    // only because the last fault has been used up by its request.
    ferrolink_sim::InjectFault(first_, fault);
    ServiceRequest request{};
    // The marker sits at bytes 6 and 7, the payload length 1 at bytes 8 and 9 and the single
    // payload byte at 10, the same layout the reply is judged by.
    const uint8_t frame[] = {14, 0, 100, 0, 0, 0, 0xAA, 0xAA, 1, 0, 0x3E};
    std::memcpy(request.bytes, frame, sizeof frame);
    uint32_t replyLength = 7;
    EXPECT_EQ(link.Transact(request, replyLength), c.result) << static_cast<int>(c.kind);
  }
  ServiceRequest request{};
  const uint8_t frame[] = {14, 0, 100, 0, 0, 0, 0xAA, 0xAA, 1, 0, 0x3E};
  std::memcpy(request.bytes, frame, sizeof frame);
  uint32_t replyLength = 0;
  EXPECT_EQ(link.Transact(request, replyLength), 0);
  EXPECT_EQ(replyLength, 1u);
  // The reply overwrites the request in the same buffer. A positive answer is the service byte
  // plus 0x40: 0x3E + 0x40 = 0x7E.
  EXPECT_EQ(request.bytes[10], 0x7E);
}

TEST_F(FctlAdapterLink, BusLoadComesFromTheDriver) {
  ferrolink_sim::ModifyAdapter(first_, [](ferrolink_sim::Adapter& a) { a.busLoad = 42; });
  AdapterLink link = Link(SimulatedAdapters::Serial(1));
  ASSERT_EQ(link.Open(list_), 0);
  EXPECT_EQ(link.QueryBusUtilisation(), 42);
  ferrolink_sim::FailCalls(Call::kBusLoad, EIO, 1);
  // A failed query reads as 0 and not as the last value, 42, so callers cannot tell it from an
  // idle bus.
  EXPECT_EQ(link.QueryBusUtilisation(), 0);
}

TEST_F(FctlAdapterLink, SetupRunsTheProgramOnTheInterface) {
  const vq::zel::testing::TempDir& dir = sim_.Directory();
  const std::string log = dir.File("setup.log");
  struct Case {
    std::string program;
    // An exit status of 3, death by a signal and a program that does not exist all become -1; the
    // program's own status is not passed on.
    int32_t result;
  } cases[] = {
      {WriteScript(dir, "ok.sh", "echo \"$#:$1\" >> '" + log + "'\n"), 0},
      {WriteScript(dir, "fails.sh", "exit 3\n"), -1},
      {WriteScript(dir, "killed.sh", "kill -9 $$\n"), -1},
      {dir.File("absent"), -1},
  };
  for (const Case& c : cases) {
    AdapterLink link(SimulatedAdapters::Serial(2), false, sim_.System(), c.program);
    ASSERT_EQ(link.Open(list_), 0);
    EXPECT_EQ(link.Setup(), c.result) << c.program;
  }
  // The script logs its argument count and first argument, so this line proves that it ran once
  // and got the interface name as its sole argument.
  EXPECT_EQ(vq::zel::testing::TempDir::Read(log), "1:can1\n");
}

TEST_F(FctlAdapterLink, BringUpTriesElevenTimesAndLogsOnce) {
  const vq::zel::testing::TempDir& dir = sim_.Directory();
  const std::string log = dir.File("tries.log");
  const std::string failing = WriteScript(dir, "fail.sh", "echo x >> '" + log + "'\nexit 1\n");
  std::vector<uint32_t> sleeps;
  ::testing::internal::CaptureStdout();
  // The sleep function only records its argument, so the test does not really wait between tries.
  AdapterLink::BringUp("can0", "sel", true, failing, [&](uint32_t ms) { sleeps.push_back(ms); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[halcyon] CANbus Failed Bring-up: sel\n");
  std::string elevenRuns;
  for (int i = 0; i < 11; ++i) elevenRuns += "x\n";
  EXPECT_EQ(vq::zel::testing::TempDir::Read(log), elevenRuns);
  // Eleven tries have ten pauses between them, 500 ms each and 5000 ms together; there is none
  // after the last failure.
  EXPECT_EQ(sleeps, std::vector<uint32_t>(10, 500));

  const std::string ok = WriteScript(dir, "ok.sh", "exit 0\n");
  sleeps.clear();
  ::testing::internal::CaptureStdout();
  AdapterLink::BringUp("can0", "sel", true, ok, [&](uint32_t ms) { sleeps.push_back(ms); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[halcyon] CANbus Successfully Started: sel\n");
  // The first try succeeds, so there is no pause at all. The list was cleared above to keep the
  // ten earlier entries out of this check.
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(FctlAdapterLink, SendsCountDropsAndSeesTheAdapterGo) {
  AdapterLink link = Link(SimulatedAdapters::Serial(1));
  ASSERT_EQ(link.Open(list_), 0);
  uint8_t frame[72] = {};
  EXPECT_EQ(link.Send(frame, sizeof frame), 72);
  // A full send queue fails the next two sends. They count as dropped frames, but the adapter
  // still counts as present.
  ferrolink_sim::FailCalls(Call::kSend, ENOBUFS, 2);
  EXPECT_EQ(link.Send(frame, sizeof frame), -1);
  EXPECT_EQ(link.Send(frame, sizeof frame), -1);
  EXPECT_TRUE(link.IsPresent());

  ferrolink_sim::ModifyAdapter(first_, [](ferrolink_sim::Adapter& a) {
    // The values are state, receive errors, transmit errors, bus errors, arbitration losses,
    // restarts and bus-off count. All differ, so two swapped outputs would show.
    a.bus = {2, 5, 6, 7, 8, 9, 10};
  });
  uint32_t busErrors = 0, arbitration = 0, restarts = 0, busOff = 0, dropped = 0;
  uint16_t rx = 0, tx = 0;
  int32_t state = -1;
  ASSERT_EQ(link.GetBusStatistics(busErrors, arbitration, restarts, busOff, dropped, rx, tx, state), 0);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(rx, 5);
  EXPECT_EQ(tx, 6);
  EXPECT_EQ(busErrors, 7u);
  EXPECT_EQ(arbitration, 8u);
  EXPECT_EQ(restarts, 9u);
  EXPECT_EQ(busOff, 10u);
  // This is the number of failed sends above, counted by the link; the adapter's figures set here
  // contain no 2 except the state.
  EXPECT_EQ(dropped, 2u);
  ferrolink_sim::FailCalls(Call::kCanGetBerrCounter, EIO, 1);
  state = -1;
  EXPECT_EQ(link.GetBusStatistics(busErrors, arbitration, restarts, busOff, dropped, rx, tx, state), -1);
  // On failure the state output keeps what the caller put in, so the return value has to be
  // checked before the outputs are used.
  EXPECT_EQ(state, -1);

  ferrolink_sim::SetPresent(first_, false);
  EXPECT_FALSE(link.IsPresent());
  EXPECT_EQ(link.Send(frame, sizeof frame), -1);
  EXPECT_EQ(errno, ENXIO);
}

TEST_F(FctlAdapterLink, ReceiveTakesTheRawHardwareTimeStampOfEitherWidth) {
  AdapterLink link = Link(SimulatedAdapters::Serial(1));
  ASSERT_EQ(link.Open(list_), 0);
  struct Case {
    ferrolink_sim::TimestampForm form;
    int64_t seconds, nanoseconds;
    // Stamps are whole microseconds: 12 s and 345678000 ns give 12000000 + 345678 = 12345678, and
    // 999 ns are cut to 0. The 3000000000 s row does not fit a signed 32-bit field, so it needs
    // the wide form.
    uint64_t expected;
  } cases[] = {
      {ferrolink_sim::TimestampForm::kOld, 12, 345678000, 12345678},
      {ferrolink_sim::TimestampForm::kNew, 3000000000LL, 1000, 3000000000000001ULL},
      {ferrolink_sim::TimestampForm::kOld32, 7, 999, 7000000},
      {ferrolink_sim::TimestampForm::kOld, 0, 0, 55},  // all zero: left alone
      {ferrolink_sim::TimestampForm::kNone, 1, 1, 55},
  };
  for (const Case& c : cases) {
    ferrolink_sim::Frame frame;
    frame.bytes = {1, 2, 3};
    frame.form = c.form;
    frame.seconds = c.seconds;
    frame.nanoseconds = c.nanoseconds;
    ferrolink_sim::QueueFrame(first_, frame);
    uint8_t buffer[72];
    // A marker value: rows without a usable stamp expect 55 back, which shows that Receive did not
    // write to it.
    uint64_t stamp = 55;
    EXPECT_EQ(link.Receive(buffer, sizeof buffer, &stamp), 3);
    EXPECT_EQ(stamp, c.expected) << c.seconds;
  }
  uint8_t buffer[72];
  // A null stamp pointer is accepted, and an empty queue returns at once with EAGAIN.
  EXPECT_EQ(link.Receive(buffer, sizeof buffer, nullptr), -1);  // nothing waiting
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(FctlAdapterLink, TracksAndLogsStateOnlyWithTheCreationFlag) {
  {
    // Without the flag the states are still tracked and returned, but nothing is printed.
    AdapterLink quiet = Link(SimulatedAdapters::Serial(1));
    ASSERT_EQ(quiet.Open(list_), 0);
    ::testing::internal::CaptureStdout();
    ferrolink_sim::ModifyAdapter(first_, [](ferrolink_sim::Adapter& a) { a.networkUp = true; });
    EXPECT_TRUE(quiet.UpdateNetworkState());
    EXPECT_TRUE(quiet.UpdateConnectionState());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
  ::testing::internal::CaptureStdout();
  {
    AdapterLink link = Link(SimulatedAdapters::Serial(1), true);
    ASSERT_EQ(link.Open(list_), 0);
    EXPECT_TRUE(link.UpdateConnectionState());
    // The network was already up from the block above. A new link still reports it, since this is
    // the first time it sees that state.
    EXPECT_TRUE(link.UpdateNetworkState());
    EXPECT_TRUE(link.IsInterfaceUp());
    ferrolink_sim::ModifyAdapter(first_, [](ferrolink_sim::Adapter& a) { a.networkUp = false; });
    EXPECT_FALSE(link.UpdateNetworkState());
    ferrolink_sim::SetPresent(first_, false);
    EXPECT_FALSE(link.UpdateConnectionState());
    // A second failure in a row logs "Failed to Connect" instead of "Disconnected", which is kept
    // for the change from connected.
    EXPECT_FALSE(link.UpdateConnectionState());
  }
  const std::string tail = " (can0, " + SimulatedAdapters::Serial(1) + ")\n";
  // The capture also spans the link's destruction, so closing it must not print. The lines show
  // the adapter's name even though the serial was the selector.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[halcyon] CANbus Connected: Left Arm" + tail + "[halcyon] CANbus Network Up: Left Arm" + tail +
                "[halcyon] CANbus Network Down: Left Arm" + tail + "[halcyon] CANbus Disconnected: Left Arm" + tail +
                "[halcyon] CANbus Failed to Connect: Left Arm" + tail);
}

TEST_F(FctlAdapterLink, BindsByNameAndFindsByAddress) {
  // The selector matches nothing because Open is not used here; the test calls the single steps
  // directly.
  AdapterLink link = Link("x");
  ASSERT_EQ(link.ReopenSocket(), 0);
  // Linux interface names have room for 16 bytes including the ending zero, so 15 characters is
  // the longest that fits.
  EXPECT_EQ(link.BindInterface("can0123456789abc"), -1);  // 16 characters
  EXPECT_EQ(link.BindInterface("can1"), 0);
  EXPECT_EQ(ferrolink_sim::GetSocket(1000).boundIndex, ferrolink_sim::GetAdapter(second_).interfaceIndex);
  HardwareAddress address;
  ASSERT_TRUE(HardwareAddressForSerial(SimulatedAdapters::Serial(1), address));
  EXPECT_TRUE(link.InterfaceHasAddress(address, "can0"));
  EXPECT_FALSE(link.InterfaceHasAddress(address, "can1"));
  // Zero means found and is not an index; the name that matched is left in the link.
  EXPECT_EQ(link.FindInterfaceByAddress(address), 0);
  EXPECT_EQ(link.GetInterfaceName(), "can0");
  EXPECT_EQ(link.CloseSocket(), 0);
  // Closing twice is allowed and also returns 0.
  EXPECT_EQ(link.CloseSocket(), 0);
  EXPECT_EQ(ferrolink_sim::OpenSocketCount(), 0);
}

// The record comes from the list alone, so no Open is needed. An unknown selector gives a record
// with an empty name, not an error.
TEST_F(FctlAdapterLink, DeviceRecordBySelector) {
  struct Case {
    std::string selector;
    std::string name;
  } cases[] = {{SimulatedAdapters::Serial(2), "Right Arm"}, {"Left Arm", "Left Arm"}, {"nobody", ""}};
  for (const Case& c : cases) {
    AdapterLink link = Link(c.selector);
    EXPECT_EQ(std::string(link.GetDeviceRecord(list_).name), c.name);
  }
  EXPECT_NE(std::string(Link("*").GetDeviceRecord(list_).name), "");
}

}  // namespace
}  // namespace nFctl

// The NetCommRPC server over real abstract Unix-domain sockets: its address, the replies a peer
// sees byte for byte, generated clients calling every operation, and the mended faults (bounded
// strings, bounded connections, the running flag, stopping before joining).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeNetCommRPCHandler.h"
#include "netcomm/rpc/tests/RpcTestSupport.h"
#include "netcomm/rpc/NetCommRPCConnection.h"
#include "netcomm/rpc/NetCommRPCServer.h"
#include "netcomm/rpc/ProxySocketPath.h"

using namespace rpctest;

namespace {

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') fds.push_back(std::atoi(entry->d_name));
  }
  closedir(dir);
  return fds;
}

int CountThreadsNamed(const std::string& name) {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  closedir(dir);
  return count;
}

class RpcServer : public ::testing::Test {
 protected:
  void SetUp() override { path_ = UniqueSocketPath("server"); }

  void StartServer() {
    server_ = std::make_unique<NetCommRPCServer>(handler_, path_);
    server_->start();
    ASSERT_TRUE(WaitFor([&] { return CanConnect(); }));
  }

  bool CanConnect() {
    try {
      Fd fd(ConnectNetCommRPCSocket(path_));
      return true;
    } catch (const apache::thrift::transport::TTransportException&) {
      return false;
    }
  }

  Fd Connect() { return Fd(ConnectNetCommRPCSocket(path_)); }

  std::string PingReply(int32_t seqid) {
    return Header("pingServer", kReply, seqid) + I32Result(FakeNetCommRPCHandler::kPingAnswer);
  }

  std::shared_ptr<FakeNetCommRPCHandler> handler_ = std::make_shared<FakeNetCommRPCHandler>();
  std::string path_;
  std::unique_ptr<NetCommRPCServer> server_;
};

// Calls all 35 operations through `client` and checks what comes back and what the handler saw.
void CallEveryOperation(NetCommRPCIf& client, FakeNetCommRPCHandler& handler) {
  QMTNetComm_Event event;
  event.type = 1;
  event.name = 2;
  event.refnum = 77;
  EXPECT_TRUE(client.setEvent(event));

  QMTNetComm_Event fired = event;
  fired.onEvent = true;
  fired.timeStamp = 12.5;
  fired.dataMask = 0x3;
  handler.SetEvents({fired, event});
  std::vector<QMTNetComm_Event> events(5);
  client.checkEvent(events);
  ASSERT_EQ(2u, events.size());
  EXPECT_TRUE(events[0].onEvent);
  EXPECT_EQ(12.5, events[0].timeStamp);
  EXPECT_EQ(77, events[1].refnum);

  FPGAVersion version;
  client.getFPGAHardwareVersion(version);
  EXPECT_EQ(23, version.version);
  EXPECT_EQ(0x01020304, version.reversion);

  std::string text;
  client.getFPGAFileName(text);
  EXPECT_EQ("FPGA_bitfile", text);
  EXPECT_EQ(0x10, client.getTargetClass());

  PDPType pdp;
  client.getPDPType(pdp);
  EXPECT_EQ(2, pdp.pdpType);
  EXPECT_EQ(-44018, pdp.status);
  EXPECT_EQ(-1, client.getCommProtocolVersion());

  std::string packet;
  client.getLatestUDPControlPacket(packet);
  EXPECT_EQ(std::string("\x00\x01\x00\xFF", 4), packet);

  EXPECT_EQ(9, client.setStatusData(12.5, -3, 7, "hi", 2, std::string("l\0w", 3), 3, 20));
  EXPECT_EQ(1, client.setErrorData("err", 3, 0));
  EXPECT_EQ(5, client.sendConsoleLine("line5"));
  EXPECT_EQ(0, client.sendError(true, -44009, false, "details", "location", "stack"));

  ControlWord word;
  client.getControlWord(word);
  EXPECT_EQ(0x25, word.controlWord);
  EXPECT_EQ(0, word.status);
  EXPECT_TRUE(client.getWatchdogActive());

  AllianceStation station;
  client.getAllianceStation(station);
  EXPECT_EQ(4, station.allianceStation);

  MatchInfo match;
  client.getMatchInfo(match);
  EXPECT_EQ("Regional", match.eventName);
  EXPECT_EQ(61, match.matchNumber);
  EXPECT_EQ(std::string("L\0R", 3), match.gameSpecificMessage);

  MatchTime time;
  client.getMatchTime(time);
  EXPECT_EQ(-1.0, time.matchTime);
  EXPECT_EQ(-44018, time.status);

  JoystickAxes axes;
  client.getJoystickAxes(axes, 3, 256);
  EXPECT_EQ(std::string("\x01\x00\x7F\x00", 4), axes.data);
  JoystickButtons buttons;
  client.getJoystickButtons(buttons, 5);
  EXPECT_EQ(12, buttons.count);
  JoystickPOVs povs;
  client.getJoystickPOVs(povs, 0, -1);
  EXPECT_EQ(std::string(2, '\0'), povs.data);
  EXPECT_EQ(-44018, client.setJoystickOutputs(1, 0x7, 65535, -1));
  JoystickDesc desc;
  client.getJoystickDesc(desc, 2, 6);
  EXPECT_EQ("Pad", desc.name);
  EXPECT_EQ(std::string("\x00\x01", 2), desc.axisTypes);

  client.observeUserProgramReserve();
  client.observeUserProgramStarting();
  client.observeUserProgramDisabled();
  client.observeUserProgramAutonomous();
  client.observeUserProgramTeleop();
  client.observeUserProgramTest();
  client.nUsageReporting_report(-56, 2, 0, "feature");
  client.userProgramPing();
  CANSetStatsData stats;
  stats.percentBusUtilization = 0.5;
  stats.busOffCount = 1;
  stats.txFullCount = 2;
  stats.receiveErrorCount = 3;
  stats.transmitErrorCount = 4;
  client.CANSessionMux_setCANStats(stats);
  client.CANSessionMux_setPDPStatus(9, std::string("\x01\x00\x02", 3), 3);
  client.CANSessionMux_setPDPEnergy(9, "12345678");
  // Calls of one connection are served in order: once this answer is back, so are the one-ways.
  EXPECT_EQ(FakeNetCommRPCHandler::kPingAnswer, client.pingServer());
  EXPECT_TRUE(client.CANSessionMux_reserveCAN(getpid()));

  const std::vector<std::string> expected = {
      "setEvent(1,2,77)",
      "checkEvent()",
      "getFPGAHardwareVersion()",
      "getFPGAFileName()",
      "getTargetClass()",
      "getPDPType()",
      "getCommProtocolVersion()",
      "getLatestUDPControlPacket()",
      "setStatusData(12.500000,-3,7,hi,2," + std::string("l\0w", 3) + ",3,20)",
      "setErrorData(err,3,0)",
      "sendConsoleLine(line5)",
      "sendError(1,-44009,0,details,location,stack)",
      "getControlWord()",
      "getWatchdogActive()",
      "getAllianceStation()",
      "getMatchInfo()",
      "getMatchTime()",
      "getJoystickAxes(3,256)",
      "getJoystickButtons(5)",
      "getJoystickPOVs(0,-1)",
      "setJoystickOutputs(1,7,65535,-1)",
      "getJoystickDesc(2,6)",
      "observeUserProgramReserve()",
      "observeUserProgramStarting()",
      "observeUserProgramDisabled()",
      "observeUserProgramAutonomous()",
      "observeUserProgramTeleop()",
      "observeUserProgramTest()",
      "nUsageReporting_report(-56,2,0,feature)",
      "userProgramPing()",
      "CANSessionMux_setCANStats(0.500000,1,2,3,4)",
      "CANSessionMux_setPDPStatus(9," + std::string("\x01\x00\x02", 3) + ",3)",
      "CANSessionMux_setPDPEnergy(9,12345678)",
      "pingServer()",
      "CANSessionMux_reserveCAN(" + std::to_string(getpid()) + ")",
  };
  EXPECT_EQ(expected, handler.Calls());
}

}  // namespace

TEST(ProxySocketPath, IsTheNamePaddedToTheFullAddress) {
  const std::string path = MakeProxySocketPath();
  EXPECT_EQ(std::string("\0qmt_proxy_socket\0", 18), path);

  sockaddr_un address;
  std::memset(&address, 0xAA, sizeof(address));
  EXPECT_EQ(110u, FillProxySocketAddress(path, address));
  EXPECT_EQ(AF_UNIX, address.sun_family);
  EXPECT_EQ(path + std::string(108 - 18, '\0'), std::string(address.sun_path, 108));
  EXPECT_EQ(std::string(address.sun_path, 108), FullSunPath(path));

  EXPECT_THROW(FillProxySocketAddress(std::string(108, 'x'), address), std::length_error);
  EXPECT_NO_THROW(FillProxySocketAddress(std::string(107, 'x'), address));
}

TEST_F(RpcServer, BindsTheFullZeroFilledAddressAndOnlyThatOne) {
  StartServer();
  int listeners = 0;
  for (int fd : OpenDescriptors()) {
    int accepting = 0;
    socklen_t size = sizeof(accepting);
    sockaddr_un bound{};
    socklen_t length = sizeof(bound);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) continue;
    if (bound.sun_family != AF_UNIX || std::memcmp(bound.sun_path, path_.data(), path_.size()) != 0)
      continue;
    ++listeners;
    EXPECT_EQ(sizeof(sockaddr_un), length);
    EXPECT_EQ(FullSunPath(path_), std::string(bound.sun_path, sizeof(bound.sun_path)));
  }
  EXPECT_EQ(1, listeners);

  // The same name with the short length that a plain copy of the name gives is another socket.
  sockaddr_un address;
  FillProxySocketAddress(path_, address);
  Fd fd(socket(AF_UNIX, SOCK_STREAM, 0));
  const socklen_t shortLength = offsetof(sockaddr_un, sun_path) + path_.size();
  EXPECT_NE(0, connect(fd.get(), reinterpret_cast<sockaddr*>(&address), shortLength));
  EXPECT_EQ(ECONNREFUSED, errno);
}

TEST_F(RpcServer, GeneratedClientsReachEveryOperation) {
  StartServer();
  {
    SCOPED_TRACE("single-threaded client");
    NetCommRPCConnection connection(path_);
    CallEveryOperation(*connection.makeClient(), *handler_);
  }
  handler_ = std::make_shared<FakeNetCommRPCHandler>();
  server_.reset();
  StartServer();
  {
    SCOPED_TRACE("concurrent client");
    NetCommRPCConnection connection(path_);
    CallEveryOperation(*connection.makeConcurrentClient(), *handler_);
  }
}

TEST_F(RpcServer, UnknownMethodIsAnsweredAndTheConnectionGoesOn) {
  StartServer();
  Fd fd = Connect();
  // A name that differs only in case is unknown; the reply carries the name as sent.
  ASSERT_TRUE(SendAll(fd.get(), Header("getcontrolword", kCall, 42) + B({0})));
  const std::string unknown = Header("getcontrolword", kException, 42) +
                              AppException("Invalid method name: 'getcontrolword'", kUnknownMethod);
  EXPECT_EQ(unknown, ReadExactly(fd.get(), unknown.size()));

  // Arguments of an unknown call, nested structs, lists and strings, are skipped completely.
  const std::string nested = B({12, 0, 1,                         // field 1: struct
                                15, 0, 1, 11, 0,   0, 0, 2,       //   field 1: list<string> of 2
                                0,  0, 0, 1,  'a', 0, 0, 0,   0,  //   "a", ""
                                0,                                //   stop
                                11, 0, 2, 0,  0,   0, 1, 'z',     // field 2: "z"
                                0});                              // stop
  ASSERT_TRUE(
      SendAll(fd.get(), Header("", kCall, -1) + nested + Header("pingServer", kCall, 2) + B({0})));
  const std::string expected = Header("", kException, -1) +
                               AppException("Invalid method name: ''", kUnknownMethod) +
                               PingReply(2);
  EXPECT_EQ(expected, ReadExactly(fd.get(), expected.size()));
}

TEST_F(RpcServer, OneWayCallsAreNeverAnswered) {
  StartServer();
  Fd fd = Connect();
  // One-way, also when its handler fails, and when a one-way method arrives as T_CALL.
  ASSERT_TRUE(SendAll(fd.get(), Header("userProgramPing", kOneway, 3) + B({0}) +
                                    Header("observeUserProgramTest", kCall, 4) + B({0}) +
                                    Header("pingServer", kCall, 5) + B({0})));
  EXPECT_EQ(PingReply(5), ReadExactly(fd.get(), PingReply(5).size()));
  handler_->FailWith("ping failed");
  ASSERT_TRUE(SendAll(fd.get(), Header("userProgramPing", kOneway, 6) + B({0})));
  EXPECT_TRUE(NothingArrives(fd.get(), 200));
  EXPECT_TRUE(server_->isRunning());

  // Whether a reply goes out depends on the method only: a two-way method sent one-way is answered.
  ASSERT_TRUE(SendAll(fd.get(), Header("pingServer", kOneway, 7) + B({0})));
  EXPECT_EQ(PingReply(7), ReadExactly(fd.get(), PingReply(7).size()));
}

TEST_F(RpcServer, HandlerExceptionIsAnsweredAsUnknownWithItsText) {
  StartServer();
  handler_->FailWith("watchdog object gone");
  Fd fd = Connect();
  ASSERT_TRUE(SendAll(fd.get(), Header("getWatchdogActive", kCall, 7) + B({0})));
  const std::string expected =
      Header("getWatchdogActive", kException, 7) + AppException("watchdog object gone", kUnknown);
  EXPECT_EQ(expected, ReadExactly(fd.get(), expected.size()));

  // The generated client raises it with the text and type.
  NetCommRPCConnection connection(path_);
  try {
    connection.makeClient()->getWatchdogActive();
    ADD_FAILURE() << "no exception";
  } catch (const apache::thrift::TApplicationException& e) {
    EXPECT_STREQ("watchdog object gone", e.what());
    EXPECT_EQ(apache::thrift::TApplicationException::UNKNOWN, e.getType());
  }
}

TEST_F(RpcServer, CallsOnOneConnectionAreAnsweredInOrderWithTheirSequenceIds) {
  StartServer();
  Fd fd = Connect();
  ASSERT_TRUE(SendAll(fd.get(), Header("getTargetClass", kCall, 5) + B({0}) +
                                    Header("pingServer", kCall, -7) + B({0})));
  const std::string expected =
      Header("getTargetClass", kReply, 5) + I32Result(0x10) + PingReply(-7);
  EXPECT_EQ(expected, ReadExactly(fd.get(), expected.size()));
}

TEST_F(RpcServer, OldUnversionedHeaderIsAcceptedAndAnsweredStrict) {
  StartServer();
  Fd fd = Connect();
  ASSERT_TRUE(SendAll(fd.get(), OldHeader("pingServer", kCall, 8) + B({0})));
  EXPECT_EQ(PingReply(8), ReadExactly(fd.get(), PingReply(8).size()));
}

TEST_F(RpcServer, StringsAreBoundedBeforeAnythingIsAllocated) {
  StartServer();
  // 34 bytes announcing a 2 GiB console line: refused at once, the connection ends.
  Fd fd = Connect();
  ASSERT_TRUE(
      SendAll(fd.get(), Header("sendConsoleLine", kCall, 1) + B({11, 0, 1}) + I32(0x7FFFFFF0)));
  EXPECT_TRUE(PeerCloses(fd.get()));

  // The same for a method name and for a skipped field of an unknown method.
  Fd name = Connect();
  ASSERT_TRUE(SendAll(name.get(), B({0x80, 1, 0, 1}) + I32(0x7FFFFFF0)));
  EXPECT_TRUE(PeerCloses(name.get()));
  Fd skipped = Connect();
  ASSERT_TRUE(
      SendAll(skipped.get(), Header("x", kCall, 1) + B({11, 0, 9}) + I32(kRPCStringLimit + 1)));
  EXPECT_TRUE(PeerCloses(skipped.get()));

  // A line of exactly the limit passes.
  NetCommRPCConnection connection(path_);
  EXPECT_EQ(kRPCStringLimit,
            connection.makeClient()->sendConsoleLine(std::string(kRPCStringLimit, 'x')));
  EXPECT_TRUE(server_->isRunning());
}

TEST_F(RpcServer, MalformedMessagesEndOnlyTheirOwnConnection) {
  StartServer();
  std::string deep = Header("noSuchMethod", kCall, 1);
  for (int i = 0; i < 100; ++i) deep += B({12, 0, 1});  // structs nested far beyond the limit
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"bad version", B({0x80, 2, 0, 1}) + Str("pingServer") + I32(1) + B({0})},
      {"negative string length", Header("sendConsoleLine", kCall, 1) + B({11, 0, 1}) + I32(-5)},
      {"negative name length", B({0x80, 1, 0, 1}) + I32(-2)},
      {"nesting beyond the depth limit", deep},
      {"field of type 101", Header("pingServer", kCall, 1) + B({101, 0, 1, 0})},
      {"list of element type 127", Header("x", kCall, 1) + B({15, 0, 1, 0x7F}) + I32(1) + B({0})},
      {"message type 101", B({0x80, 1, 0, 101}) + Str("pingServer") + I32(1) + B({0})},
      {"old form, message type 200", OldHeader("pingServer", 0xC8, 1) + B({0})},
      {"reply sent to the server", Header("pingServer", kReply, 1) + B({0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fd fd = Connect();
    ASSERT_TRUE(SendAll(fd.get(), c.bytes));
    EXPECT_TRUE(PeerCloses(fd.get()));
  }

  // A call cut short by its client's going away.
  Fd cut = Connect();
  ASSERT_TRUE(SendAll(cut.get(), Header("sendError", kCall, 1) + B({11, 0, 4}) + I32(100) + "abc"));
  shutdown(cut.get(), SHUT_WR);
  EXPECT_TRUE(PeerCloses(cut.get()));

  // A known field of the wrong wire type is skipped: the handler gets the default.
  Fd typed = Connect();
  ASSERT_TRUE(
      SendAll(typed.get(), Header("sendConsoleLine", kCall, 2) + B({8, 0, 1}) + I32(7) + B({0})));
  const std::string answer = Header("sendConsoleLine", kReply, 2) + I32Result(0);
  EXPECT_EQ(answer, ReadExactly(typed.get(), answer.size()));

  EXPECT_TRUE(server_->isRunning());
  NetCommRPCConnection connection(path_);
  EXPECT_EQ(FakeNetCommRPCHandler::kPingAnswer, connection.makeClient()->pingServer());
}

TEST_F(RpcServer, IdleConnectionFloodHoldsAtMostTheConnectionLimit) {
  StartServer();
  const size_t before = OpenDescriptors().size();
  constexpr int kFlood = 300;
  std::vector<Fd> flood;
  for (int i = 0; i < kFlood; ++i) flood.push_back(Connect());
  ASSERT_TRUE(
      WaitFor([&] { return server_->connectionCount() == NetCommRPCServer::kMaxConnections; }));
  EXPECT_LE(server_->connectionCount(), NetCommRPCServer::kMaxConnections);
  // Ours are kFlood; the server holds at most its limit, plus a few of the library's own.
  EXPECT_LE(OpenDescriptors().size(), before + kFlood + NetCommRPCServer::kMaxConnections + 4);

  flood.clear();
  NetCommRPCConnection connection(path_);
  EXPECT_EQ(FakeNetCommRPCHandler::kPingAnswer, connection.makeClient()->pingServer());
  EXPECT_TRUE(server_->isRunning());
}

TEST_F(RpcServer, TwelveWorkersServeTwentyClients) {
  StartServer();
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&] {
      NetCommRPCConnection connection(path_);
      auto client = connection.makeClient();
      for (int call = 0; call < 20; ++call)
        if (client->pingServer() == FakeNetCommRPCHandler::kPingAnswer) ++answered;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(20 * 20, answered.load());
}

TEST_F(RpcServer, ThirteenthConnectionIsServedWhenAnotherCloses) {
  StartServer();
  std::vector<std::unique_ptr<NetCommRPCConnection>> held;
  for (int i = 0; i < NetCommRPCServer::kWorkerCount; ++i) {
    held.push_back(std::make_unique<NetCommRPCConnection>(path_));
    ASSERT_EQ(FakeNetCommRPCHandler::kPingAnswer, held.back()->makeClient()->pingServer());
  }
  Fd waiting = Connect();
  ASSERT_TRUE(SendAll(waiting.get(), Header("pingServer", kCall, 13) + B({0})));
  EXPECT_TRUE(NothingArrives(waiting.get(), 300));
  held.front()->close();
  EXPECT_EQ(PingReply(13), ReadExactly(waiting.get(), PingReply(13).size()));
}

TEST_F(RpcServer, PeersThatStallInAMessageLoseTheirWorkerIdleOnesKeepIt) {
  StartServer();
  // A robot program that made a call and then has nothing to ask for longer than the limit.
  NetCommRPCConnection idle(path_);
  auto idleClient = idle.makeClient();
  ASSERT_EQ(FakeNetCommRPCHandler::kPingAnswer, idleClient->pingServer());
  // The other workers: peers that stop in the middle of a call, and peers that send calls without
  // end and never read a reply.
  const std::string call = Header("pingServer", kCall, 1) + B({0});
  std::vector<Fd> stalled;
  for (int i = 1; i < NetCommRPCServer::kWorkerCount; ++i) {
    Fd fd = Connect();
    if (i % 2 == 0) {
      ASSERT_TRUE(SendAll(fd.get(), call.substr(0, call.size() / 2)));
    } else {
      std::string calls;
      for (int k = 0; k < 20000; ++k) calls += call;
      size_t sent = 0;
      while (sent < calls.size()) {
        const ssize_t n =
            ::send(fd.get(), calls.data() + sent, calls.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;  // the server stopped reading: its replies fill the other way
        sent += static_cast<size_t>(n);
      }
    }
    stalled.push_back(std::move(fd));
  }
  // A new robot program is served once the stalled peers have been cut off.
  Fd fresh = Connect();
  ASSERT_TRUE(SendAll(fresh.get(), Header("pingServer", kCall, 7) + B({0})));
  EXPECT_EQ(PingReply(7), ReadExactly(fresh.get(), PingReply(7).size()));
  // Each stalled peer was hung up on, seen without reading: reading would let a blocked reply go.
  for (Fd& fd : stalled) {
    pollfd p{fd.get(), POLLRDHUP, 0};
    EXPECT_TRUE(
        WaitFor([&] { return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)); }));
  }
  EXPECT_EQ(FakeNetCommRPCHandler::kPingAnswer, idleClient->pingServer());
}

// Peers that send a call one byte every 2 s would restart a limit per receive for ever; the limit
// counts from a message's first byte, so a new robot program waits for them at most that long.
TEST_F(RpcServer, PeersThatTrickleACallLoseTheirWorkerWithinTheLimitOfItsFirstByte) {
  StartServer();
  ASSERT_TRUE(WaitFor([&] { return server_->connectionCount() == 0; }));  // the start-up probe
  const std::string call = Header("pingServer", kCall, 1) + B({0});  // 46 s at this pace
  std::vector<Fd> trickling;
  for (int i = 0; i < NetCommRPCServer::kWorkerCount; ++i) {
    trickling.push_back(Connect());
    ASSERT_TRUE(SendAll(trickling.back().get(), call.substr(0, 1)));
  }
  // Accepted before the new program, they take every worker first.
  ASSERT_TRUE(WaitFor(
      [&] { return server_->connectionCount() == NetCommRPCServer::kWorkerCount; }));
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  std::thread trickle([&] {
    for (size_t next = 1; next < call.size(); ++next) {
      std::unique_lock<std::mutex> lock(mutex);
      if (stopped.wait_for(lock, std::chrono::seconds(2), [&] { return stop; })) return;
      for (Fd& fd : trickling) ::send(fd.get(), &call[next], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  });
  struct StopTrickle {
    std::mutex& mutex;
    std::condition_variable& stopped;
    bool& stop;
    std::thread& trickle;
    ~StopTrickle() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      stopped.notify_all();
      trickle.join();
    }
  } stopTrickle{mutex, stopped, stop, trickle};

  // The limit is 5 s from the trickling peers' first bytes, sent before this call.
  const auto start = std::chrono::steady_clock::now();
  Fd fresh = Connect();
  ASSERT_TRUE(SendAll(fresh.get(), Header("pingServer", kCall, 7) + B({0})));
  pollfd p{fresh.get(), POLLIN, 0};
  // The bound leaves a loaded machine room; the peers would hold their workers for 46 s or more.
  ASSERT_TRUE(WaitFor([&] { return ::poll(&p, 1, 0) > 0; }, 20000))
      << "a new robot program was not served within 20 s";
  std::printf("the new robot program waited %.1f s behind the trickling peers\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  EXPECT_EQ(PingReply(7), ReadExactly(fresh.get(), PingReply(7).size()));
  for (Fd& fd : trickling) {
    pollfd hup{fd.get(), POLLRDHUP, 0};
    EXPECT_TRUE(
        WaitFor([&] { return ::poll(&hup, 1, 0) > 0 && (hup.revents & (POLLRDHUP | POLLHUP)); }));
  }
}

TEST_F(RpcServer, PeerCredentialsReachTheHandler) {
  StartServer();
  NetCommRPCConnection connection(path_);
  auto client = connection.makeClient();
  EXPECT_TRUE(client->CANSessionMux_reserveCAN(getpid()));
  EXPECT_FALSE(client->CANSessionMux_reserveCAN(getpid() + 1));
  EXPECT_FALSE(CurrentRPCPeer().has_value());  // only worker threads serving a call have one
}

TEST_F(RpcServer, SecondServerOnTheNameStopsRunningAndPrintsNothing) {
  StartServer();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  NetCommRPCServer second(std::make_shared<FakeNetCommRPCHandler>(), path_);
  second.start();
  EXPECT_TRUE(WaitFor([&] { return !second.isRunning(); }));
  second.stop();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(server_->isRunning());
  EXPECT_TRUE(CanConnect());
}

TEST_F(RpcServer, RunningDropsWhenTheAcceptLoopGivesUp) {
  StartServer();
  // Settle the server first: one call served and every earlier connection gone. Nothing of it may
  // still be under way below, where the sanitizers' own checks find no descriptor either.
  NetCommRPCConnection settled(path_);
  ASSERT_EQ(FakeNetCommRPCHandler::kPingAnswer, settled.makeClient()->pingServer());
  ASSERT_TRUE(WaitFor([&] { return server_->connectionCount() == 1; }));

  // Exhaust the descriptors below a lowered limit, so the server's next accept fails.
  Fd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  const auto open = OpenDescriptors();
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(*std::max_element(open.begin(), open.end()) + 8);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  std::vector<Fd> fillers;
  for (int fd; (fd = fcntl(client.get(), F_DUPFD_CLOEXEC, 0)) >= 0;) fillers.emplace_back(fd);

  sockaddr_un address;
  const socklen_t length = FillProxySocketAddress(path_, address);
  EXPECT_EQ(0, connect(client.get(), reinterpret_cast<sockaddr*>(&address), length));
  const bool dropped = WaitFor([&] { return !server_->isRunning(); });
  fillers.clear();
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  EXPECT_TRUE(dropped);
}

TEST_F(RpcServer, StopEndsServingWithCallsInProgress) {
  StartServer();
  EXPECT_TRUE(server_->isRunning());
  handler_->HoldCheckEvent();
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&] {
      try {
        NetCommRPCConnection connection(path_);
        std::vector<QMTNetComm_Event> events;
        connection.makeClient()->checkEvent(events);
      } catch (const apache::thrift::TException&) {
        // the connection may end before the answer: both are fine here
      }
    });
  }
  ASSERT_TRUE(WaitFor([&] { return handler_->BlockedInCheckEvent() == 3; }));
  server_->stop();
  EXPECT_FALSE(server_->isRunning());
  // A joined thread can still be leaving the system's list for a moment.
  EXPECT_TRUE(WaitFor([] { return CountThreadsNamed(NetCommRPCServer::kThreadName) == 0; }));
  for (auto& t : callers) t.join();
  EXPECT_FALSE(CanConnect());
}

TEST_F(RpcServer, DestroyingARunningServerStopsItFirst) {
  StartServer();
  NetCommRPCConnection idle(path_);
  server_.reset();  // would wait for ever if the thread were joined before the server stopped
  EXPECT_FALSE(CanConnect());
}

TEST_F(RpcServer, StartsOnceAndNotAgainAfterStop) {
  StartServer();
  EXPECT_EQ(1, CountThreadsNamed(NetCommRPCServer::kThreadName));
  server_->start();
  EXPECT_EQ(1, CountThreadsNamed(NetCommRPCServer::kThreadName));
  EXPECT_TRUE(server_->isRunning());

  server_->stop();
  EXPECT_FALSE(server_->isRunning());
  server_->start();
  EXPECT_FALSE(server_->isRunning());
  EXPECT_TRUE(WaitFor([] { return CountThreadsNamed(NetCommRPCServer::kThreadName) == 0; }));
  EXPECT_FALSE(CanConnect());
}

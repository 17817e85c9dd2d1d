// Starts the built daemon on the product's fixed ports, plays a short driver-station session from
// 127.0.0.1 and checks the replies that arrive on UDP 1150 and the daemon's own lines. Runs alone
// (CTest resource lock on the fixed ports).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/testsupport/TcpTestClient.h"
#include "netcomm/decoders/TcpMessages.h"
#include "netcomm/rpc/NetCommRPCConnection.h"
#include "netcomm/rpc/NetCommRPCHandler.h"

using namespace linktest;

namespace {

class DaemonProcess {
 public:
  DaemonProcess(const std::string& root, const std::string& output) {
    std::string control = root + "/fabriclink.control";
    std::ofstream(control) << "input_voltage_raw=2000\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that dies without its destructors must not leave a daemon on the fixed ports.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::setenv("VQ_ROOT_PREFIX", root.c_str(), 1);
      ::setenv("KESTREL_FABRICLINK_CONTROL", control.c_str(), 1);
      ::setenv("VQ_EMB_TARGET_ID", "0x7A40", 1);
      ::execl(QMT_DAEMON_BINARY, QMT_DAEMON_BINARY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~DaemonProcess() { stop(); }

  // Ends the daemon (it has no orderly way out while its RPC service serves) and reaps it.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool running() const { return pid_ > 0; }

  // Waits up to timeoutMs for the daemon to end on its own; its exit status, or -1 when it is still
  // running (it is then left to stop()).
  int waitForExit(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST(DaemonEndToEnd, AnswersADriverStationOnTheFixedPorts) {
  TempTree tree;
  UdpPeer replies("127.0.0.1", NetworkCommunication::kReplyPort);
  ASSERT_TRUE(replies.bound()) << "UDP 1150 is taken on this machine";
  UdpPeer ds("127.0.0.1");
  const std::string output = tree.path("/daemon.out");
  DaemonProcess daemon(tree.root(), output);
  ASSERT_TRUE(daemon.running());

  // The first packet is repeated until the daemon's sockets are up (a loaded machine may take its
  // time to start it); the first reply answers it.
  Bytes reply;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reply.empty() && std::chrono::steady_clock::now() < until) {
    ds.sendTo(NetworkCommunication::kControlPort, ControlPacket(1));
    if (!replies.receive(reply, 100)) reply.clear();
  }
  ASSERT_GE(reply.size(), 8u) << "daemon output:\n" << tree.read("/daemon.out");
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8),
            (Bytes{0x00, 0x01, 0x01, 0x00, 0x10, 0x25, 0x60, 0x01}));
  // Then the memory record of the host's free memory.
  ASSERT_EQ(reply.size(), 18u);
  EXPECT_EQ(reply[8], 9);
  EXPECT_EQ(reply[9], 6);

  // Enabled teleoperated at 50 Hz from both control ports: every packet answered in order, with the
  // battery from the simulated converter (2000 raw, 12.536 V).
  for (uint16_t seq = 2; seq <= 40; ++seq) {
    uint16_t port =
        seq % 2 ? NetworkCommunication::kControlPort : NetworkCommunication::kSecondaryControlPort;
    ds.sendTo(port, ControlPacket(seq, kControlEnabled));
    ASSERT_TRUE(replies.receive(reply)) << seq;
    ASSERT_GE(reply.size(), 8u);
    EXPECT_EQ(reply[0] << 8 | reply[1], seq);
    EXPECT_EQ(reply[5], 0x0C);
    EXPECT_EQ(reply[6], 0x8A);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Emergency stop, then a reboot request: printed and recorded, never performed.
  ds.sendTo(NetworkCommunication::kControlPort, ControlPacket(41, kControlEnabled | kControlEStop));
  ASSERT_TRUE(replies.receive(reply));
  EXPECT_EQ(reply[3] & 0x80, 0x80);
  ds.sendTo(NetworkCommunication::kControlPort, ControlPacket(42, kControlEStop, kRequestReboot));
  ASSERT_TRUE(replies.receive(reply));
  // A stranger is ignored once the link is locked.
  UdpPeer stranger("127.0.0.2");
  stranger.sendTo(NetworkCommunication::kControlPort, ControlPacket(43));
  EXPECT_FALSE(replies.receive(reply, 300));

  // A robot program reaches the service on the product's abstract socket.
  std::unique_ptr<NetCommRPCConnection> rpc;
  ASSERT_TRUE(WaitFor(
      [&] {
        try {
          rpc = std::make_unique<NetCommRPCConnection>();
          return true;
        } catch (const apache::thrift::TException&) {
          return false;
        }
      },
      10000));
  auto client = rpc->makeClient();
  ControlWord word;
  client->getControlWord(word);
  EXPECT_EQ(word.status, 0);
  EXPECT_EQ(word.controlWord & 0x28, 0x28);  // emergency stop latched, driver station attached
  EXPECT_EQ(client->getCommProtocolVersion(), 1);
  EXPECT_EQ(client->pingServer(), NetCommRPCHandler::kPingServerAnswer);

  // The driver station's TCP stream: the warning that waited for it arrives after the next packet,
  // match information sent on it reaches a robot program, and a robot program's console line comes
  // back on it.
  tcptest::Client stream;
  ASSERT_TRUE(stream.Connect(1740));
  uint16_t seq = 44;
  auto nextMessage = [&](const std::function<bool(const Bytes&)>& wanted) {
    for (int i = 0; i < 50; ++i) {
      ds.sendTo(NetworkCommunication::kControlPort, ControlPacket(seq++));
      Bytes ignored;
      replies.receive(ignored, 100);
      for (Bytes m = stream.ReceiveMessage(100); m.size() >= 3; m = stream.ReceiveMessage(100)) {
        if (wanted(m)) return m;
      }
    }
    return Bytes();
  };
  auto textOf = [](const Bytes& m, size_t from) {
    return m.size() > from ? std::string(m.begin() + from, m.end()) : std::string();
  };
  Bytes warning = nextMessage([&](const Bytes& m) {
    return m[2] == nTcpMessages::kTagErrorData &&
           textOf(m, 3).rfind("Warning <Code> 44007 <secondsSinceReboot> ", 0) == 0;
  });
  EXPECT_FALSE(warning.empty());
  ASSERT_TRUE(
      stream.Send(tcptest::Frame(nTcpMessages::kTagMatchInfo, {2, 'E', '2', 2, 0x00, 0x07, 1})));
  // The decoder reads the stream when a control packet comes in.
  MatchInfo match;
  ASSERT_TRUE(WaitFor([&] {
    ds.sendTo(NetworkCommunication::kControlPort, ControlPacket(seq++));
    Bytes ignored;
    replies.receive(ignored, 100);
    client->getMatchInfo(match);
    return match.eventName == "E2";
  }));
  EXPECT_EQ(match.status, 0);
  EXPECT_EQ(match.matchNumber, 7);
  EXPECT_EQ(client->sendConsoleLine("from a robot program"), 0);
  Bytes line = nextMessage([&](const Bytes& m) {
    return m[2] == nTcpMessages::kTagConsoleLine && textOf(m, 9) == "from a robot program";
  });
  EXPECT_FALSE(line.empty());
  stream.Close();

  // A second daemon cannot bind the service's name: it shuts down in order and exits 0, and the
  // first one goes on serving.
  const std::string secondOutput = tree.path("/second.out");
  {
    DaemonProcess second(tree.root(), secondOutput);
    EXPECT_EQ(second.waitForExit(20000), 0);
  }
  EXPECT_EQ(tree.read("/second.out").rfind("QMT_NetworkCommunication version: 23.0.0f125\n", 0),
            0u);
  EXPECT_EQ(client->pingServer(), NetCommRPCHandler::kPingServerAnswer);
  client.reset();
  rpc.reset();

  daemon.stop();
  std::string out = tree.read("/daemon.out");
  EXPECT_EQ(out.rfind("QMT_NetworkCommunication version: 23.0.0f125\n", 0), 0u) << out;
  EXPECT_NE(out.find("FPGA Hardware GUID: 0x"), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR: Unknown ProductID"), std::string::npos) << out;
  EXPECT_NE(out.find("E-Stopped!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Rebooting!!!\nSystem action (not performed on this build): reboot\n"),
            std::string::npos)
      << out;
}

}  // namespace

#include "netcomm/decoders/TCPConnection.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/decoders/TcpReceiveBuffer.h"
#include "netcomm/testsupport/TcpTestClient.h"
#include "netcomm/testsupport/ThreadNames.h"

namespace {

using tcptest::Bytes;
using tcptest::Client;
using tcptest::Frame;
using tcptest::WaitFor;

// A connection on a port the system picks, and that port once it listens.
std::unique_ptr<TCPConnection> Listen(uint16_t* port) {
  auto c = std::make_unique<TCPConnection>(0);
  EXPECT_TRUE(WaitFor([&] { return c->port() != 0; }));
  *port = c->port();
  return c;
}

// Polls readMessage until a message comes (a received message reaches the buffer on the stream
// thread, some time after the client sent it).
Bytes NextMessage(TCPConnection& c, uint32_t capacity = 1024) {
  Bytes out(capacity);
  uint32_t total = 0;
  WaitFor([&] { return (total = c.readMessage(out.data(), capacity)) != 0; });
  out.resize(total <= capacity ? total : 0);
  return out;
}

// Connects each client from 127.0.0.1 and waits until the connection serves all of them.
void ConnectAll(TCPConnection& c, uint16_t port, std::initializer_list<Client*> clients) {
  for (Client* client : clients) ASSERT_TRUE(client->Connect(port));
  ASSERT_TRUE(WaitFor([&] { return c.clientCount() == clients.size(); }));
}

Bytes SendAll(TCPConnection& c, const Bytes& message, uint32_t* result) {
  ACE_Message_Block block(message.size());
  block.copy(reinterpret_cast<const char*>(message.data()), message.size());
  *result = c.sendToAll(block, ACE_Time_Value(0, 50000));
  return message;
}

TEST(TCPConnection, ServesSeveralClientsEachWithItsOwnFraming) {
  uint16_t port;
  auto c = Listen(&port);
  Client a, b;
  ConnectAll(*c, port, {&a, &b});

  // A sends the first half of a message, B a whole one, then A the rest. With one shared buffer the
  // bytes interleaved and both messages came out garbled.
  Bytes fromA = Frame(7, Bytes(40, 0xAA));
  Bytes fromB = Frame(2, Bytes(10, 0xBB));
  ASSERT_TRUE(a.Send(Bytes(fromA.begin(), fromA.begin() + 20)));
  ASSERT_TRUE(b.Send(fromB));
  EXPECT_EQ(NextMessage(*c), fromB);
  ASSERT_TRUE(a.Send(Bytes(fromA.begin() + 20, fromA.end())));
  EXPECT_EQ(NextMessage(*c), fromA);

  uint32_t result;
  Bytes out = SendAll(*c, Frame(12, Bytes(30, 0x42)), &result);
  EXPECT_EQ(result, out.size());
  EXPECT_EQ(a.ReceiveMessage(), out);
  EXPECT_EQ(b.ReceiveMessage(), out);
}

// The names are a setting of the library build; this one is the daemon's.
TEST(TCPConnection, ThreadsCarryTheDaemonsNames) {
  uint16_t port;
  auto c = Listen(&port);
  EXPECT_TRUE(WaitFor([] { return ProcessHasThreadNamed("qmt_tcpconna"); }));
  Client a;
  ConnectAll(*c, port, {&a});
  EXPECT_TRUE(WaitFor([] { return ProcessHasThreadNamed("qmt_tcpconns"); }));
}

TEST(TCPConnection, LargeMessageIsTakenWithARetryAndNothingIsTakenInBetween) {
  uint16_t port;
  auto c = Listen(&port);
  Client a;
  ASSERT_TRUE(a.Connect(port));
  Bytes big = Frame(14, Bytes(37, 1));  // 40 bytes in all
  ASSERT_TRUE(a.Send(big));
  uint8_t small[16];
  ASSERT_TRUE(WaitFor([&] { return c->readMessage(small, sizeof small) == 40; }));
  EXPECT_EQ(c->readMessage(small, sizeof small), 40u);
  EXPECT_EQ(NextMessage(*c, 40), big);
  EXPECT_EQ(c->readMessage(nullptr, 100), 0u);
}

TEST(TCPConnection, ClientAfterAnotherLeftStartsClean) {
  uint16_t port;
  auto c = Listen(&port);
  {
    Client a;
    ASSERT_TRUE(a.Connect(port));
    Bytes m = Frame(7, Bytes(20, 1));
    ASSERT_TRUE(a.Send(Bytes(m.begin(), m.begin() + 10)));  // left half-sent
    ASSERT_TRUE(WaitFor([&] { return c->clientCount() == 1; }));
  }
  ASSERT_TRUE(WaitFor([&] { return c->clientCount() == 0; }));
  Client b;
  ASSERT_TRUE(b.Connect(port));
  Bytes m = Frame(3, {4, 'C', 'M', 'P', '1', 'Q', 12});
  ASSERT_TRUE(b.Send(m));
  EXPECT_EQ(NextMessage(*c), m);
}

// A send that fails for one client used to mark the whole connection failed, and every other
// client's thread then ended as soon as it received data.
TEST(TCPConnection, OneClientsFailedSendNeverCutsOffTheOthers) {
  uint16_t port;
  auto c = Listen(&port);
  Client gone, stays;
  ConnectAll(*c, port, {&gone, &stays});
  gone.Abort();

  // The reset may arrive before or after the next sends: send until the server has noticed.
  uint32_t result = 0;
  ASSERT_TRUE(WaitFor([&] {
    Bytes m = SendAll(*c, Frame(12, Bytes(8, 0x33)), &result);
    EXPECT_EQ(stays.ReceiveMessage(), m);
    return c->clientCount() == 1;
  }));
  Bytes m = SendAll(*c, Frame(12, Bytes(8, 0x44)), &result);
  EXPECT_EQ(result, m.size());
  EXPECT_EQ(stays.ReceiveMessage(), m);
  Bytes in = Frame(14, {'L', 'R', 'L'});
  ASSERT_TRUE(stays.Send(in));
  EXPECT_EQ(NextMessage(*c), in);
  EXPECT_EQ(c->clientCount(), 1u);
}

// Sends messages of the given size to a client that never reads and one that does.
void StalledClientRun(size_t messageSize) {
  uint16_t port;
  auto c = Listen(&port);
  Client stalled, reader;
  ASSERT_TRUE(stalled.Connect(port, "127.0.0.1", 4096));
  ASSERT_TRUE(reader.Connect(port));
  ASSERT_TRUE(WaitFor([&] { return c->clientCount() == 2; }));

  std::atomic<size_t> sentCount{0};
  std::atomic<bool> done{false};
  std::atomic<size_t> readerGot{0};
  std::thread drain([&] {
    while (!done.load() || readerGot.load() < sentCount.load()) {
      if (!reader.ReceiveMessage(200).empty()) ++readerGot;
    }
  });
  std::vector<Bytes> sent;
  uint32_t result = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 20000 && c->clientCount() == 2 && std::chrono::steady_clock::now() < giveUp;
       ++i) {
    sent.push_back(SendAll(*c, Frame(12, Bytes(messageSize, static_cast<uint8_t>(i))), &result));
    sentCount.store(sent.size());
  }
  done.store(true);
  drain.join();
  ASSERT_EQ(c->clientCount(), 1u) << "the stalled client was never cut off";
  EXPECT_EQ(readerGot.load(), sent.size());

  // The stalled client finds whole messages in order, at most one fragment, then the end.
  size_t whole = 0;
  for (;;) {
    Bytes m = stalled.ReceiveMessage(2000);
    if (m.empty()) break;
    ASSERT_LT(whole, sent.size());
    if (m.size() < sent[whole].size()) {
      EXPECT_TRUE(std::equal(m.begin(), m.end(), sent[whole].begin()));
      EXPECT_TRUE(stalled.Receive(1, 2000).empty()) << "data after a fragment";
      break;
    }
    ASSERT_EQ(m, sent[whole]) << "message " << whole;
    ++whole;
  }
  EXPECT_LT(whole, sent.size());
}

TEST(TCPConnection, OnlyAClientThatTookTheWholeMessageKeepsItsPlace) {
  // A client that took nothing before the time-out stopped reading: kept, it would make every later
  // send wait out the time-out again.
  struct Case {
    TCPConnection::SendOutcome outcome;
    bool keeps;
  };
  const Case cases[] = {
      {{100, false}, true}, {{0, true}, false},  // took nothing within the time-out
      {{40, true}, false},                       // half a message
      {{40, false}, false},                      // failed partway
      {{0, false}, false},                       // failed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TCPConnection::KeepsClient(c.outcome, 100), c.keeps)
        << c.outcome.sent << (c.outcome.timedOut ? " timed out" : "");
  }
}

// A client that stops reading is cut off at the first message it does not take whole within the
// time-out: its stream ends right after whole messages, or after a fragment of that one. A stream
// that went on after half a message would misframe everything that followed; a client kept while it
// takes nothing would make every later send wait out the time-out. Small messages fill the buffers
// at a message boundary (the send then takes nothing), large ones partway.
TEST(TCPConnection, StalledClientIsCutOffWithoutHalfAMessageOnTheStream) {
  for (size_t messageSize : {1000u, 60000u}) {
    SCOPED_TRACE(messageSize);
    StalledClientRun(messageSize);
  }
}

TEST(TCPConnection, ClientCountIsBounded) {
  uint16_t port;
  auto c = Listen(&port);
  std::vector<std::unique_ptr<Client>> clients;
  for (uint32_t i = 0; i < TCPConnection::kMaxClients; ++i) {
    clients.push_back(std::make_unique<Client>());
    ASSERT_TRUE(clients.back()->Connect(port));
  }
  ASSERT_TRUE(WaitFor([&] { return c->clientCount() == TCPConnection::kMaxClients; }));
  Client extra;
  ASSERT_TRUE(extra.Connect(port));
  EXPECT_TRUE(extra.ClosedByServer());
  EXPECT_EQ(c->clientCount(), TCPConnection::kMaxClients);
  clients.pop_back();
  ASSERT_TRUE(WaitFor([&] { return c->clientCount() == TCPConnection::kMaxClients - 1; }));
  Client next;
  ASSERT_TRUE(next.Connect(port));
  EXPECT_TRUE(WaitFor([&] { return c->clientCount() == TCPConnection::kMaxClients; }));
}

TEST(TCPConnection, AllowedPeerKeepsOtherAddressesOut) {
  uint16_t port;
  auto c = Listen(&port);
  Client early;
  ASSERT_TRUE(early.Connect(port, "127.0.0.1"));
  ASSERT_TRUE(WaitFor([&] { return c->clientCount() == 1; }));
  // Its message is waiting unread when the link locks to another address.
  ASSERT_TRUE(early.Send(Frame(14, {'X'})));
  ASSERT_TRUE(WaitFor([&] {
    uint8_t probe[2];
    return c->readMessage(probe, 2) != 0;
  }));

  c->setAllowedPeer(tcptest::Loopback(2));
  EXPECT_EQ(c->clientCount(), 0u);
  EXPECT_TRUE(early.ClosedByServer());
  uint8_t buffer[64];
  EXPECT_EQ(c->readMessage(buffer, sizeof buffer), 0u);

  Client stranger, station;
  ASSERT_TRUE(stranger.Connect(port, "127.0.0.1"));
  EXPECT_TRUE(stranger.ClosedByServer());
  ASSERT_TRUE(station.Connect(port, "127.0.0.2"));
  ASSERT_TRUE(WaitFor([&] { return c->clientCount() == 1; }));
  Bytes m = Frame(7, {0, 2, 0, 1, 0});
  ASSERT_TRUE(station.Send(m));
  EXPECT_EQ(NextMessage(*c), m);

  c->setAllowedPeer(0);
  Client anyone;
  ASSERT_TRUE(anyone.Connect(port, "127.0.0.1"));
  EXPECT_TRUE(WaitFor([&] { return c->clientCount() == 2; }));
}

// A client that sends far more than the owner reads is held back by its bounded buffer (the rest
// waits in the socket) and loses nothing.
TEST(TCPConnection, FloodingClientIsHeldBackWithoutLoss) {
  uint16_t port;
  auto c = Listen(&port);
  Client a;
  ASSERT_TRUE(a.Connect(port));
  std::vector<Bytes> sent;
  for (int i = 0; i < 12; ++i) sent.push_back(Frame(14, Bytes(0xFFFE, static_cast<uint8_t>(i))));
  std::thread writer([&] {
    for (const Bytes& m : sent) a.Send(m);
  });
  for (const Bytes& m : sent) {
    ASSERT_EQ(NextMessage(*c, kTcpMaxFramedMessage), m);
  }
  writer.join();
}

TEST(TCPConnection, SystemChosenPortIsKeptWhenTheListenerIsReopened) {
  uint16_t port;
  auto c = Listen(&port);
  // Idle for longer than one accept wait: the listener has been closed and opened again.
  std::this_thread::sleep_for(std::chrono::milliseconds(TCPConnection::kAcceptWaitMs + 500));
  EXPECT_EQ(c->port(), port);
  Client a;
  ASSERT_TRUE(a.Connect(port));
  EXPECT_TRUE(WaitFor([&] { return c->clientCount() == 1; }));
}

// A listening socket on a free port below the system's ephemeral range, so that no other program's
// socket draws that port by chance while the test has freed it. Returns the port (0 on failure) and
// the socket in *holder.
uint16_t HoldPortOutsideEphemeralRange(int* holder) {
  int low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  const int first = 20000;
  const int count = low - first > 1000 ? low - first : 1000;
  std::random_device random;
  const int start = static_cast<int>(random() % static_cast<unsigned>(count));
  for (int i = 0; i < count; ++i) {
    const uint16_t port = static_cast<uint16_t>(first + (start + i) % count);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0) {
      *holder = fd;
      return port;
    }
    ::close(fd);
  }
  return 0;
}

// Whether the accept thread sits in the pause that follows a listener it could not open: a poll of
// the stop pipe alone (with a listener open it polls two descriptors). Read from the kernel's record
// of the thread's current system call.
bool AcceptThreadPausesAfterFailedListen() {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return false;
  bool pausing = false;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    if (name != "qmt_tcpconna") continue;
    long number = -1;
    std::string fds;
    std::string nfds;
    std::ifstream(task + "/syscall") >> number >> fds >> nfds;
    bool poll = false;
#ifdef SYS_poll
    poll = poll || number == SYS_poll;
#endif
#ifdef SYS_ppoll
    poll = poll || number == SYS_ppoll;
#endif
    if (poll && nfds == "0x1") pausing = true;
  }
  ::closedir(dir);
  return pausing;
}

// Whether a socket that this process does not own listens on the port.
bool AnotherProgramListensOn(uint16_t port) {
  std::set<std::string> ours;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) {
      char target[64] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      if (::readlink(link.c_str(), target, sizeof target - 1) > 0) ours.insert(target);
    }
    ::closedir(dir);
  }
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
      if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
      if (ours.count("socket:[" + inode + "]") == 0) return true;
    }
  }
  return false;
}

TEST(TCPConnection, StartsListeningOnceAPortInUseIsFree) {
  // A program that binds the freed port on purpose before the connection does makes the test try
  // again on another port; the connection's own failure to listen does not.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int holder = -1;
    const uint16_t port = HoldPortOutsideEphemeralRange(&holder);
    ASSERT_NE(port, 0);
    TCPConnection c(port);
    // The port is freed only once the connection has failed to listen on it and waits to retry.
    const bool pausing = WaitFor(AcceptThreadPausesAfterFailedListen);
    ::close(holder);
    ASSERT_TRUE(pausing) << "the connection never tried the port in use";
    Client a;
    ASSERT_TRUE(a.Connect(port)) << "nothing listens on the freed port " << port;
    if (WaitFor([&] { return c.clientCount() == 1; })) return;
    ASSERT_TRUE(AnotherProgramListensOn(port)) << "the client on port " << port << " was not served";
  }
  FAIL() << "another program took the freed port every time";
}

// When the listener cannot be opened for another reason than a port in use (here: no descriptor
// left), the loop waits before it tries again instead of spinning. Run in a child process of its
// own, whose descriptor limit can be lowered safely.
long CpuMicroseconds() {
  rusage r;
  ::getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec +
         r.ru_stime.tv_usec;
}

// Exits 0 when a connection that cannot open its listener leaves the processor alone for a second.
void RunWithoutDescriptorsForTheListener() {
  // The two lowest free descriptors are left for the stop pipe, and no more: the listener's socket
  // then fails with EMFILE.
  int first = ::dup(0);
  int second = ::dup(0);
  ::close(first);
  ::close(second);
  const rlim_t limit = static_cast<rlim_t>((first > second ? first : second) + 1);
  const rlimit l = {limit, limit};
  ::setrlimit(RLIMIT_NOFILE, &l);
  const long before = CpuMicroseconds();
  {
    TCPConnection c(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (c.port() != 0) _exit(2);  // it listened after all: the test would prove nothing
  }
  // A loop that retries at once burns about the whole second.
  _exit(CpuMicroseconds() - before < 250000 ? 0 : 1);
}

TEST(TCPConnectionDeathTest, AcceptLoopDoesNotSpinWhenTheListenerCannotOpen) {
#ifdef VQ_SANITIZER_BUILD
  // The sanitizers' own checks need spare descriptors (they probe memory through a pipe).
  GTEST_SKIP() << "needs a process without spare descriptors";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithoutDescriptorsForTheListener(), ::testing::ExitedWithCode(0), "");
}

TEST(TCPConnection, DeletingWithConnectedClientsClosesThemAndReturns) {
  uint16_t port;
  auto c = Listen(&port);
  Client a, b;
  ConnectAll(*c, port, {&a, &b});
  c.reset();
  EXPECT_TRUE(a.ClosedByServer());
  EXPECT_TRUE(b.ClosedByServer());
}

TEST(TCPConnection, SendWithoutClientsOrBytesReachesNoOne) {
  uint16_t port;
  auto c = Listen(&port);
  uint32_t result = 1;
  SendAll(*c, Frame(12, {1}), &result);
  EXPECT_EQ(result, 0u);
  Client a;
  ASSERT_TRUE(a.Connect(port));
  ASSERT_TRUE(WaitFor([&] { return c->clientCount() == 1; }));
  EXPECT_EQ(c->sendBytesToAll("x", 0, nullptr), 0u);
  const uint8_t raw[] = {0, 2, 12, 9};
  EXPECT_EQ(c->sendBytesToAll(raw, sizeof raw, nullptr), sizeof raw);
  EXPECT_EQ(a.ReceiveMessage(), Bytes(raw, raw + sizeof raw));
}

}  // namespace

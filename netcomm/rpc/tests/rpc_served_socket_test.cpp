// The served socket's limits per message, over a socket pair with a short limit: a message that
// trickles in and a reply taken slowly both end at the limit counted from their first byte, however
// often the peer moves; between messages there is no limit.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thrift/transport/TTransportException.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/rpc/RPCServedSocket.h"
#include "netcomm/rpc/tests/RpcTestSupport.h"

using apache::thrift::transport::TTransportException;
using rpctest::Fd;

namespace {

constexpr std::chrono::milliseconds kLimit{300};

// The far end of a socket pair, run by a thread of its own that repeats `step` every `period`
// until the step returns false or the test ends (after which the far end closes).
class Peer {
 public:
  Peer(int fd, std::chrono::milliseconds period, std::function<bool(int)> step)
      : fd_(fd), thread_([this, period, step] {
          for (;;) {
            {
              std::unique_lock<std::mutex> lock(mutex_);
              if (stopped_.wait_for(lock, period, [&] { return stop_; })) return;
            }
            if (!step(fd_.get())) return;
          }
        }) {}
  ~Peer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }

 private:
  Fd fd_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

struct Pair {
  int served = -1;
  int peer = -1;
};

Pair MakePair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return Pair{fds[0], fds[1]};
}

TEST(RPCServedSocket, MessageThatTricklesInEndsAtTheLimitFromItsFirstByte) {
  const Pair pair = MakePair();
  RPCServedSocket socket(pair.served, kLimit);
  socket.setRecvTimeout(static_cast<int>(kLimit.count()));  // as the server sets it: per receive
  constexpr int kBytes = 100;  // 10 s at one byte every 100 ms
  ASSERT_EQ(::send(pair.peer, "x", 1, MSG_NOSIGNAL), 1);
  uint8_t byte;
  ASSERT_EQ(socket.read(&byte, 1), 1u);
  socket.beginMessage();
  std::atomic<int> sent{1};
  Peer peer(pair.peer, kLimit / 3, [&](int fd) {
    if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return false;
    return ++sent < kBytes;
  });

  int received = 1;
  try {
    while (received < kBytes && socket.read(&byte, 1) == 1) ++received;
    FAIL() << "the whole message was read: " << received << " bytes";
  } catch (const TTransportException& e) {
    EXPECT_EQ(e.getType(), TTransportException::TIMED_OUT) << e.what();
  }
  EXPECT_LT(received, kBytes);
}

TEST(RPCServedSocket, ReplyTakenSlowlyEndsAtTheLimitFromItsFirstSend) {
  const Pair pair = MakePair();
  RPCServedSocket socket(pair.served, kLimit);
  socket.setSendTimeout(static_cast<int>(kLimit.count()));  // a limit per send alone lets it pass
  // The peer takes 4 KiB every 20 ms: every send moves on well within the limit, the whole reply
  // would take about 40 s.
  const std::string reply(8 << 20, 'r');
  Peer peer(pair.peer, std::chrono::milliseconds(20), [](int fd) {
    char buffer[4096];
    return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) != 0;
  });

  socket.beginMessage();
  try {
    socket.write(reinterpret_cast<const uint8_t*>(reply.data()),
                 static_cast<uint32_t>(reply.size()));
    FAIL() << "the whole reply was taken";
  } catch (const TTransportException& e) {
    EXPECT_EQ(e.getType(), TTransportException::TIMED_OUT) << e.what();
  }
}

TEST(RPCServedSocket, NoLimitBetweenMessages) {
  const Pair pair = MakePair();
  RPCServedSocket socket(pair.served, kLimit);
  // A message served in time, then a peer with nothing to ask for three limits.
  const char call[] = "call";
  ASSERT_EQ(::send(pair.peer, call, 4, MSG_NOSIGNAL), 4);
  uint8_t buffer[4];
  ASSERT_EQ(socket.read(buffer, 1), 1u);
  socket.beginMessage();
  ASSERT_EQ(socket.read(buffer + 1, 3), 3u);
  socket.write(buffer, 4);
  socket.endMessage();
  int rounds = 0;
  Peer peer(pair.peer, kLimit * 3, [&](int fd) {
    char reply[4];
    EXPECT_EQ(::recv(fd, reply, sizeof reply, 0), 4);
    EXPECT_EQ(::send(fd, "n", 1, MSG_NOSIGNAL), 1);
    return ++rounds < 1;
  });
  EXPECT_EQ(socket.read(buffer, 1), 1u);
  EXPECT_EQ(buffer[0], 'n');
}

}  // namespace

// The generated clients over NetCommRPCConnection, against a scripted peer on a real socket: the
// calls they write byte for byte, how they take replies, and the bounds on what a reply can make
// them allocate.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <thrift/async/TConcurrentClientSyncInfo.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <cstddef>
#include <future>
#include <memory>
#include <string>

#include "netcomm/rpc/tests/RpcTestSupport.h"
#include "netcomm/rpc/NetCommRPCConnection.h"

using namespace rpctest;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

namespace {

// A connection whose other end the test plays.
struct Pair {
  // The socketpair result is tested with EXPECT because gtest's ASSERT macros return from the
  // function, which a constructor does not allow.
  Pair() {
    int fds[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    connection = std::make_unique<NetCommRPCConnection>(fds[0]);
    peer.reset(fds[1]);
  }
  std::unique_ptr<NetCommRPCConnection> connection;
  Fd peer;
};

// An argument struct with no fields is the stop byte alone in Thrift's binary encoding.
const std::string kEmptyArgs = B({0});

// The result struct wraps the answer as field 0 of type struct (12). Inside it are two i32 fields
// (type 8), the word as field 1 and a zero as field 2. Of the two closing stop bytes, the first
// ends the inner struct and the second the result.
std::string ControlWordReply(int32_t seqid, int32_t word) {
  return Header("getControlWord", kReply, seqid) + B({12, 0, 0, 8, 0, 1}) + I32(word) +
         B({8, 0, 2}) + I32(0) + B({0, 0});
}

}  // namespace

TEST(RpcClient, ConnectsOnlyWithTheFullAddress) {
  // A listener on the name with the short address length is not the service.
  const std::string path = UniqueSocketPath("client");
  sockaddr_un address;
  FillProxySocketAddress(path, address);
  Fd listener(socket(AF_UNIX, SOCK_STREAM, 0));
  // The length passed to bind ends with the path's last byte, so the unused tail of sun_path is
  // not part of this name.
  ASSERT_EQ(0, bind(listener.get(), reinterpret_cast<sockaddr*>(&address),
                    offsetof(sockaddr_un, sun_path) + path.size()));
  ASSERT_EQ(0, listen(listener.get(), 4));
  try {
    NetCommRPCConnection connection(path);
    ADD_FAILURE() << "connected to the short address";
  } catch (const TTransportException& e) {
    EXPECT_EQ(TTransportException::NOT_OPEN, e.getType());
  }

  Fd full(socket(AF_UNIX, SOCK_STREAM, 0));
  // This bind succeeds although the first listener is still open: the kernel takes the address
  // length as part of an abstract name, so the same path at full size is a second name.
  ASSERT_EQ(0, bind(full.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, listen(full.get(), 4));
  // Nobody calls accept; the listen backlog is enough for the connect to complete.
  EXPECT_NO_THROW(NetCommRPCConnection connection(path));
}

TEST(RpcClient, SingleThreadedClientWritesEveryCallWithSequenceIdZero) {
  Pair pair;
  auto client = pair.connection->makeClient();
  // The send_ half writes the call and returns. The whole call would wait for a reply that this
  // single thread has not sent. A one-way call has no reply, so userProgramPing can be called
  // whole.
  client->send_getControlWord();
  client->userProgramPing();
  QMTNetComm_Event event;
  event.type = 'A';
  client->send_setEvent(event);
  // All six event fields go out although the test set just the type: byte 'A', i32 0, bool 0, i32
  // 0, a double of eight zero bytes, i32 0. The last two zeros end the event and the argument
  // struct.
  const std::string expected = Header("getControlWord", kCall, 0) + kEmptyArgs +
                               Header("userProgramPing", kOneway, 0) + kEmptyArgs +
                               Header("setEvent", kCall, 0) + B({12, 0, 1, 3, 0, 1, 'A', 8, 0, 2}) +
                               I32(0) + B({2, 0, 3, 0, 8, 0, 4}) + I32(0) +
                               B({4, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 6}) + I32(0) + B({0, 0});
  EXPECT_EQ(expected, ReadExactly(pair.peer.get(), expected.size()));
}

TEST(RpcClient, SingleThreadedClientTakesRepliesAsTheyCome) {
  Pair pair;
  auto client = pair.connection->makeClient();

  // Any sequence id is the call's.
  ASSERT_TRUE(SendAll(pair.peer.get(), ControlWordReply(7, 0x21)));
  ControlWord word;
  client->recv_getControlWord(word);
  EXPECT_EQ(0x21, word.controlWord);

  // A message of another name has its body skipped; the result is read from what follows.
  ASSERT_TRUE(SendAll(pair.peer.get(), Header("other", kReply, 0) + B({0}) + I32Result(5)));
  // Skipping the body of "other" takes its single stop byte, so the bare result of 5, sent without
  // a header of its own, is next in the stream.
  EXPECT_EQ(5, client->recv_pingServer());

  // An exception reply is raised whatever name it carries.
  ASSERT_TRUE(
      SendAll(pair.peer.get(), Header("other", kException, 0) + AppException("gone", kUnknown)));
  try {
    client->recv_pingServer();
    ADD_FAILURE() << "no exception";
  } catch (const TApplicationException& e) {
    EXPECT_STREQ("gone", e.what());
    EXPECT_EQ(TApplicationException::UNKNOWN, e.getType());
  }

  // A reply without field 0 is MISSING_RESULT and leaves the caller's object alone.
  ASSERT_TRUE(SendAll(pair.peer.get(), Header("getControlWord", kReply, 0) + B({0})));
  try {
    client->recv_getControlWord(word);
    ADD_FAILURE() << "no exception";
  } catch (const TApplicationException& e) {
    EXPECT_STREQ("getControlWord failed: unknown result", e.what());
    EXPECT_EQ(TApplicationException::MISSING_RESULT, e.getType());
  }
  // The value is left from the first reply, which is why the same object is passed to both reads.
  EXPECT_EQ(0x21, word.controlWord);
}

TEST(RpcClient, ConcurrentClientNumbersItsCallsFromItsSyncInfo) {
  Pair pair;
  auto client = pair.connection->makeConcurrentClient();
  // The first id is the library's choice; a fresh sync info shows which it is.
  const int32_t first = apache::thrift::async::TConcurrentClientSyncInfo().generateSeqId();

  const int32_t a = client->send_pingServer();
  client->userProgramPing();
  // The one-way call in between is written with id 0 and uses up no number, so this id directly
  // follows the first.
  const int32_t b = client->send_getTargetClass();
  EXPECT_EQ(first, a);
  EXPECT_EQ(first + 1, b);
  const std::string expected = Header("pingServer", kCall, a) + kEmptyArgs +
                               Header("userProgramPing", kOneway, 0) + kEmptyArgs +
                               Header("getTargetClass", kCall, b) + kEmptyArgs;
  EXPECT_EQ(expected, ReadExactly(pair.peer.get(), expected.size()));

  // Replies in the reverse order of the calls each reach their own call.
  ASSERT_TRUE(SendAll(pair.peer.get(), Header("getTargetClass", kReply, b) + I32Result(16) +
                                           Header("pingServer", kReply, a) + I32Result(99)));
  // The reply to b is first in the stream. If the thread waiting for a reads that header, it must
  // hand the message over to the thread waiting for b, so the outcome does not depend on which one
  // reads first.
  auto ping = std::async(std::launch::async, [&] { return client->recv_pingServer(a); });
  EXPECT_EQ(16, client->recv_getTargetClass(b));
  EXPECT_EQ(99, ping.get());
}

TEST(RpcClient, ConcurrentClientDiesOnAMissingResultButNotOnAnExceptionReply) {
  Pair pair;
  auto client = pair.connection->makeConcurrentClient();
  int32_t id = client->send_pingServer();
  ASSERT_TRUE(
      SendAll(pair.peer.get(), Header("pingServer", kException, id) + AppException("x", kUnknown)));
  // An exception reply is read to its end before it is raised, so the stream stands at a message
  // boundary and the client stays usable for the next call.
  EXPECT_THROW(client->recv_pingServer(id), TApplicationException);

  id = client->send_pingServer();
  ASSERT_TRUE(SendAll(pair.peer.get(), Header("pingServer", kReply, id) + B({0})));
  EXPECT_THROW(client->recv_pingServer(id), TApplicationException);
  try {
    // The call fails while taking its sequence id, before anything is written. A one-way call
    // takes no id and so does not meet that check.
    client->pingServer();
    ADD_FAILURE() << "a dead client called";
  } catch (const TTransportException& e) {
    EXPECT_EQ(TTransportException::NOT_OPEN, e.getType());
    EXPECT_STREQ("this client died on another thread, and is now in an unusable state", e.what());
  }
  EXPECT_NO_THROW(client->userProgramPing());  // one-way calls still go out
}

TEST(RpcClient, RepliesCannotMakeTheClientAllocateBeyondTheLimits) {
  struct Reply {
    const char* what;
    std::string bytes;
  };
  // Each reply stops right after its announced size. A client that accepted the size would
  // allocate for it or go on to read data that is never sent. In the third, the first four bytes
  // are the version and the reply type, and the name length is 2^31-16.
  const Reply replies[] = {
      {"list of 2^31-1 events",
       Header("checkEvent", kReply, 0) + B({15, 0, 0, 12}) + I32(0x7FFFFFFF)},
      {"list one above the limit",
       Header("checkEvent", kReply, 0) + B({15, 0, 0, 12}) + I32(kRPCContainerLimit + 1)},
      {"2 GiB name", B({0x80, 1, 0, 2}) + I32(0x7FFFFFF0)},
  };
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.what);
    // A refused reply leaves the stream in the middle of a message, so every case starts on a new
    // connection.
    Pair pair;
    auto client = pair.connection->makeClient();
    ASSERT_TRUE(SendAll(pair.peer.get(), r.bytes));
    std::vector<QMTNetComm_Event> events;
    try {
      client->recv_checkEvent(events);
      ADD_FAILURE() << "no exception";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::SIZE_LIMIT, e.getType());
    }
  }
}

TEST(RpcClient, ClosedConnectionFailsCalls) {
  Pair pair;
  auto client = pair.connection->makeClient();
  // The peer's end stays open, so the failure comes from the closed local side.
  pair.connection->close();
  EXPECT_THROW(client->pingServer(), TTransportException);
}

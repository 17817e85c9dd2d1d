// The generated processor and the hand-written concurrent processor, fed from memory: both write
// the same bytes for the same calls, the concurrent one tells its sequencer exactly when it uses
// each side of the connection, and both run the event hooks in the same order.
#include <gtest/gtest.h>

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeNetCommRPCHandler.h"
#include "netcomm/rpc/tests/RpcTestSupport.h"
#include "netcomm/rpc/NetCommRPCConcurrentProcessor.h"
#include "netcomm/rpc/RPCProtocol.h"

using namespace rpctest;
using apache::thrift::TProcessorEventHandler;
using apache::thrift::transport::TMemoryBuffer;

namespace {

// Each request is a byte string built by the shared helpers and loaded into a memory buffer.
// RunPlain or RunConcurrent passes it to its processor, collects the reply in a second buffer and
// reduces the run to an Outcome. The recorders append one entry per callback, and the tests
// compare whole logs, so a missing, extra or misplaced callback fails. A log is never cleared, so
// runs that are judged separately need recorders of their own. Both processors of a test share one
// fake handler, which makes their answers comparable.
class RecordingSequencer : public apache::thrift::TConcurrentSequencer {
 public:
  void beginRead() override { log.push_back("beginRead"); }
  void endRead() override { log.push_back("endRead"); }
  void beginWrite() override { log.push_back("beginWrite"); }
  void endWrite() override { log.push_back("endWrite"); }
  void abort() override { log.push_back("abort"); }
  std::vector<std::string> log;
};

class RecordingHooks : public TProcessorEventHandler {
 public:
  // The returned address only has to be non-null: freeContext can then tell a context that came
  // from here from one that was never obtained.
  void* getContext(const char* name, void*) override {
    log.push_back(std::string("getContext ") + name);
    return &log;
  }
  // Both arguments may be null, and appending a null char pointer to a std::string is undefined,
  // hence the check on the name. With a name and a context the entry reads "freeContext
  // NetCommRPC.pingServer"; with neither it reads "freeContext null null".
  void freeContext(void* ctx, const char* name) override {
    log.push_back(std::string("freeContext ") + (name ? name : "null") + (ctx ? "" : " null"));
  }
  void preRead(void*, const char*) override { log.push_back("preRead"); }
  void postRead(void*, const char*, uint32_t) override { log.push_back("postRead"); }
  void preWrite(void*, const char*) override { log.push_back("preWrite"); }
  void postWrite(void*, const char*, uint32_t) override { log.push_back("postWrite"); }
  void asyncComplete(void*, const char*) override { log.push_back("asyncComplete"); }
  void handlerError(void*, const char*) override { log.push_back("handlerError"); }
  std::vector<std::string> log;
};

// A transport whose flush fails, as a peer that went away does.
class FailingFlush : public TMemoryBuffer {
 public:
  // TTransportException derives from TException, so RunConcurrent catches this and reports it as
  // threw.
  void flush() override {
    throw apache::thrift::transport::TTransportException(
        apache::thrift::transport::TTransportException::NOT_OPEN, "peer gone");
  }
};

// When process() throws, its result is never assigned and dispatched keeps its initial false. A
// message refused by return value and one that threw therefore differ only in threw.
struct Outcome {
  bool dispatched = false;
  bool threw = false;
  std::string output;
};

// write() copies the bytes into the buffer's own memory, so the protocol may outlive the string.
// The buffer ends where the string ends, which is how a truncated message meets the end of its
// input.
std::shared_ptr<RPCProtocol> Input(const std::string& bytes) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                static_cast<uint32_t>(bytes.size()));
  return MakeRPCProtocol(buffer);
}

Outcome RunPlain(NetCommRPCProcessor& processor, const std::string& bytes) {
  auto out = std::make_shared<TMemoryBuffer>();
  Outcome o;
  try {
    o.dispatched = processor.process(Input(bytes), MakeRPCProtocol(out), nullptr);
  } catch (const apache::thrift::TException&) {
    o.threw = true;
  }
  // Read after the catch, so bytes written before an exception would show up in the comparison
  // too.
  o.output = out->getBufferAsString();
  return o;
}

// The default argument is evaluated anew at each call, so runs that pass no buffer never share
// output. Passing one lets a test substitute a transport that fails.
Outcome RunConcurrent(NetCommRPCConcurrentProcessor& processor, const std::string& bytes,
                      RecordingSequencer& sequencer,
                      std::shared_ptr<TMemoryBuffer> out = std::make_shared<TMemoryBuffer>()) {
  Outcome o;
  try {
    o.dispatched = processor.process(Input(bytes), MakeRPCProtocol(out), &sequencer, nullptr);
  } catch (const apache::thrift::TException&) {
    o.threw = true;
  }
  o.output = out->getBufferAsString();
  return o;
}

// The single zero byte is the stop marker of an empty argument struct. The reply below has to
// carry the same sequence id, 3.
const std::string kPingCall = Header("pingServer", kCall, 3) + B({0});
const std::string kPingReply =
    Header("pingServer", kReply, 3) + I32Result(FakeNetCommRPCHandler::kPingAnswer);

// Cases() fills this by position, so the order of the fields matters. The expected output and
// flags apply to both processors, the sequencer log to the concurrent one alone.
struct Case {
  const char* what;
  std::string input;
  std::string expectedOutput;  // empty: no output expected
  bool dispatched;
  bool threw;
  std::vector<std::string> sequencer;
};

// A refused message type makes process() return false, while truncated arguments (a string
// announced as 9 bytes with 1 present) make it throw. In both cases abort must come before
// endRead, and the write side is never touched. An unknown method counts as dispatched, because
// its arguments are skipped and an exception reply is written.
std::vector<Case> Cases() {
  // The result is a struct (type 12) in field 0 holding two i32 fields (type 8): field 1 is 0x25
  // and field 2 is 0. The two closing zeros end the inner struct and then the outer one.
  const std::string controlWordReply = Header("getControlWord", kReply, -9) +
                                       B({12, 0, 0, 8, 0, 1}) + I32(0x25) + B({8, 0, 2}) + I32(0) +
                                       B({0, 0});
  // clang-format off
  return {
      {"two-way", kPingCall, kPingReply, true, false,
       {"beginRead", "endRead", "beginWrite", "endWrite"}},
      {"struct result, negative seqid", Header("getControlWord", kCall, -9) + B({0}),
       controlWordReply, true, false, {"beginRead", "endRead", "beginWrite", "endWrite"}},
      {"two-way method sent one-way", Header("pingServer", kOneway, 3) + B({0}), kPingReply, true,
       false, {"beginRead", "endRead", "beginWrite", "endWrite"}},
      {"one-way", Header("userProgramPing", kOneway, 4) + B({0}), "", true, false,
       {"beginRead", "endRead"}},
      {"one-way method sent as a call", Header("observeUserProgramTest", kCall, 4) + B({0}), "",
       true, false, {"beginRead", "endRead"}},
      {"unknown method", Header("PingServer", kCall, 5) + B({8, 0, 1, 0, 0, 0, 1, 0}),
       Header("PingServer", kException, 5) +
           AppException("Invalid method name: 'PingServer'", kUnknownMethod),
       true, false, {"beginRead", "endRead", "beginWrite", "endWrite"}},
      {"reply instead of a call", Header("pingServer", kReply, 6) + B({0}), "", false, false,
       {"beginRead", "abort", "endRead"}},
      {"truncated arguments", Header("sendConsoleLine", kCall, 7) + B({11, 0, 1, 0, 0, 0, 9, 'x'}),
       "", false, true, {"beginRead", "abort", "endRead"}},
  };
  // clang-format on
}

}  // namespace

TEST(RpcProcessors, WriteTheSameBytesAndSequenceEachCall) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    auto handler = std::make_shared<FakeNetCommRPCHandler>();
    NetCommRPCProcessor plain(handler);
    NetCommRPCConcurrentProcessor concurrent(handler);
    RecordingSequencer sequencer;

    const Outcome p = RunPlain(plain, c.input);
    const Outcome q = RunConcurrent(concurrent, c.input, sequencer);
    EXPECT_EQ(c.expectedOutput, p.output);
    EXPECT_EQ(c.expectedOutput, q.output);
    EXPECT_EQ(c.dispatched, p.dispatched);
    EXPECT_EQ(c.dispatched, q.dispatched);
    EXPECT_EQ(c.threw, p.threw);
    EXPECT_EQ(c.threw, q.threw);
    EXPECT_EQ(c.sequencer, sequencer.log);
  }
}

TEST(RpcProcessors, HandlerFailureIsAnsweredAlikeAndOneWayFailureNotAtAll) {
  auto handler = std::make_shared<FakeNetCommRPCHandler>();
  // Set before either processor runs, and still in force for the one-way calls further down.
  handler->FailWith("");
  NetCommRPCProcessor plain(handler);
  NetCommRPCConcurrentProcessor concurrent(handler);

  const std::string call = Header("getWatchdogActive", kCall, 11) + B({0});
  const std::string expected =
      Header("getWatchdogActive", kException, 11) + AppException("", kUnknown);
  // A failed two-way call still uses the write side, since the exception travels back as a reply.
  RecordingSequencer sequencer;
  EXPECT_EQ(expected, RunPlain(plain, call).output);
  EXPECT_EQ(expected, RunConcurrent(concurrent, call, sequencer).output);
  EXPECT_EQ((std::vector<std::string>{"beginRead", "endRead", "beginWrite", "endWrite"}),
            sequencer.log);

  // A second recorder, because the first already holds the four entries of the two-way call.
  RecordingSequencer oneWay;
  const std::string ping = Header("userProgramPing", kOneway, 12) + B({0});
  EXPECT_EQ("", RunPlain(plain, ping).output);
  EXPECT_EQ("", RunConcurrent(concurrent, ping, oneWay).output);
  EXPECT_EQ((std::vector<std::string>{"beginRead", "endRead"}), oneWay.log);
}

TEST(RpcProcessors, MissingArgumentsReachTheHandlerAsDefaults) {
  auto handler = std::make_shared<FakeNetCommRPCHandler>();
  NetCommRPCConcurrentProcessor concurrent(handler);
  RecordingSequencer sequencer;
  // setStatusData with only fields 8 and 1, in that order.
  const std::string call = Header("setStatusData", kCall, 1) + B({8, 0, 8}) + I32(250) +
                           B({4, 0, 1, 0x40, 0x29, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Header("setStatusData", kReply, 1) + I32Result(9),
            RunConcurrent(concurrent, call, sequencer).output);
  // Field 8 is an i32 of 250. Field 1 is a double with the bytes 40 29 and six zeros: exponent 3
  // and fraction 9/16, so 1.5625 * 8 = 12.5. Each value lands by its field id, not by its order of
  // arrival, and the six absent fields show as 0 or empty text.
  EXPECT_EQ(std::vector<std::string>{"setStatusData(12.500000,0,0,,0,,0,250)"}, handler->Calls());
}

// The read side has already ended when the flush fails, so abort falls between beginWrite and
// endWrite. The write side must still be ended after the abort.
TEST(RpcProcessors, FailedFlushAbortsTheWrite) {
  NetCommRPCConcurrentProcessor concurrent(std::make_shared<FakeNetCommRPCHandler>());
  RecordingSequencer sequencer;
  const Outcome o =
      RunConcurrent(concurrent, kPingCall, sequencer, std::make_shared<FailingFlush>());
  EXPECT_TRUE(o.threw);
  EXPECT_EQ((std::vector<std::string>{"beginRead", "endRead", "beginWrite", "abort", "endWrite"}),
            sequencer.log);
}

TEST(RpcProcessors, HooksRunInTheSameOrderInBoth) {
  // A failing two-way call logs handlerError and neither write hook, although an exception reply
  // goes out. A one-way call logs asyncComplete where a two-way call logs its write hooks.
  struct HookCase {
    const char* what;
    std::string input;
    bool fail;
    std::vector<std::string> plain;       // hooks of the generated processor
    std::vector<std::string> concurrent;  // the same, plus freeContext for every process()
  };
  const std::vector<HookCase> cases = {
      {"two-way",
       kPingCall,
       false,
       {"getContext NetCommRPC.pingServer", "preRead", "postRead", "preWrite", "postWrite",
        "freeContext NetCommRPC.pingServer"},
       {"getContext NetCommRPC.pingServer", "preRead", "postRead", "preWrite", "postWrite",
        "freeContext NetCommRPC.pingServer"}},
      {"two-way failing",
       Header("getWatchdogActive", kCall, 1) + B({0}),
       true,
       {"getContext NetCommRPC.getWatchdogActive", "preRead", "postRead", "handlerError",
        "freeContext NetCommRPC.getWatchdogActive"},
       {"getContext NetCommRPC.getWatchdogActive", "preRead", "postRead", "handlerError",
        "freeContext NetCommRPC.getWatchdogActive"}},
      {"one-way",
       Header("userProgramPing", kOneway, 1) + B({0}),
       false,
       {"getContext NetCommRPC.userProgramPing", "preRead", "postRead", "asyncComplete",
        "freeContext NetCommRPC.userProgramPing"},
       {"getContext NetCommRPC.userProgramPing", "preRead", "postRead", "asyncComplete",
        "freeContext NetCommRPC.userProgramPing"}},
      {"one-way failing",
       Header("userProgramPing", kOneway, 1) + B({0}),
       true,
       {"getContext NetCommRPC.userProgramPing", "preRead", "postRead", "handlerError",
        "freeContext NetCommRPC.userProgramPing"},
       {"getContext NetCommRPC.userProgramPing", "preRead", "postRead", "handlerError",
        "freeContext NetCommRPC.userProgramPing"}},
      {"unknown method", Header("nope", kCall, 1) + B({0}), false, {}, {"freeContext null null"}},
      {"refused type",
       Header("pingServer", kException, 1) + B({0}),
       false,
       {},
       {"freeContext null null"}},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto handler = std::make_shared<FakeNetCommRPCHandler>();
    if (c.fail) handler->FailWith("x");
    // One recorder per processor keeps the two logs apart, as the expected lists differ for
    // messages that reach no method.
    auto plainHooks = std::make_shared<RecordingHooks>();
    auto concurrentHooks = std::make_shared<RecordingHooks>();
    NetCommRPCProcessor plain(handler);
    plain.setEventHandler(plainHooks);
    NetCommRPCConcurrentProcessor concurrent(handler);
    concurrent.setEventHandler(concurrentHooks);
    // Needed only to call the concurrent processor; its log is not checked here.
    RecordingSequencer sequencer;
    RunPlain(plain, c.input);
    RunConcurrent(concurrent, c.input, sequencer);
    EXPECT_EQ(c.plain, plainHooks->log);
    EXPECT_EQ(c.concurrent, concurrentHooks->log);
  }
}

TEST(RpcProcessors, FactoriesGiveTheHandlerBackWhenTheProcessorGoes) {
  // The handler is a member of the factory and every request gets its address, so releaseHandler
  // must only note the pointer and never delete it.
  class CountingFactory : public NetCommRPCIfFactory {
   public:
    NetCommRPCIf* getHandler(const apache::thrift::TConnectionInfo&) override { return &handler; }
    void releaseHandler(NetCommRPCIf* h) override { released.push_back(h); }
    FakeNetCommRPCHandler handler;
    std::vector<NetCommRPCIf*> released;
  };
  auto factory = std::make_shared<CountingFactory>();
  {
    NetCommRPCConcurrentProcessorFactory concurrent(factory);
    auto processor = concurrent.getProcessor(apache::thrift::TConnectionInfo());
    RecordingSequencer sequencer;
    // getProcessor returns the base type, while RunConcurrent needs the overload that takes a
    // sequencer. The cast holds only while this factory creates exactly that class.
    EXPECT_EQ(kPingReply, RunConcurrent(static_cast<NetCommRPCConcurrentProcessor&>(*processor),
                                        kPingCall, sequencer)
                              .output);
    // Serving a call must not release the handler; the processor is still alive here.
    EXPECT_TRUE(factory->released.empty());
  }
  // Leaving the block destroyed the processor before its factory, as locals go in reverse order,
  // and that gave exactly one release.
  EXPECT_EQ(std::vector<NetCommRPCIf*>{&factory->handler}, factory->released);

  NetCommRPCProcessorFactory plain(factory);
  // The reset drops the only reference to the new processor at once, without a call having been
  // served.
  plain.getProcessor(apache::thrift::TConnectionInfo()).reset();
  // The log now holds one release from each kind of processor, both for the same handler.
  EXPECT_EQ((std::vector<NetCommRPCIf*>{&factory->handler, &factory->handler}), factory->released);
}

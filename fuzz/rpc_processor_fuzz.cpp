// Arbitrary bytes as the calls of one NetCommRPC connection, fed from memory to the generated
// processor and to the concurrent one, with the service's protocol settings. Both must write the
// same bytes, the concurrent one must keep its promises to the sequencer, and nothing may grow
// beyond the protocol's bounds.
#include <thrift/Thrift.h>  // GlobalOutput
#include <thrift/transport/TBufferTransports.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "NetCommRPC.h"
#include "netcomm/rpc/NetCommRPCConcurrentProcessor.h"
#include "netcomm/rpc/RPCProtocol.h"

using apache::thrift::transport::TMemoryBuffer;

namespace {

// Answers defaults; one two-way and one one-way operation fail, to reach the failure replies.
class Handler : public NetCommRPCNull {
 public:
  bool getWatchdogActive() override { throw std::runtime_error("handler failed"); }
  void userProgramPing() override { throw std::runtime_error("handler failed"); }
  void getFPGAFileName(std::string& out) override { out = "bitfile"; }
};

// Traps when the processor breaks its promise: reads and writes bracketed, never both at once.
class CheckingSequencer : public apache::thrift::TConcurrentSequencer {
 public:
  void beginRead() override { Expect(!reading_ && !writing_), reading_ = true; }
  void endRead() override { Expect(reading_), reading_ = false; }
  void beginWrite() override { Expect(!reading_ && !writing_), writing_ = true; }
  void endWrite() override { Expect(writing_), writing_ = false; }
  void abort() override { Expect(reading_ || writing_); }
  void ExpectIdle() const { Expect(!reading_ && !writing_); }

 private:
  static void Expect(bool ok) {
    if (!ok) std::abort();
  }
  bool reading_ = false;
  bool writing_ = false;
};

std::shared_ptr<TMemoryBuffer> InputOf(const uint8_t* data, size_t size) {
  return std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size),
                                         TMemoryBuffer::OBSERVE);
}

template <class Step>
std::string RunAll(const uint8_t* data, size_t size, Step step) {
  auto in = InputOf(data, size);
  auto out = std::make_shared<TMemoryBuffer>();
  auto inProtocol = MakeRPCProtocol(in);
  auto outProtocol = MakeRPCProtocol(out);
  std::string written;
  // Each message is one call; the connection would end at the first failure or refused message.
  while (in->available_read() > 0) {
    bool goOn = false;
    try {
      goOn = step(inProtocol, outProtocol);
    } catch (const apache::thrift::TException&) {
    }
    written += out->getBufferAsString();
    out->resetBuffer();
    if (!goOn) break;
  }
  return written;
}

}  // namespace

void DiscardOutput(const char*) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  apache::thrift::GlobalOutput.setOutputFunction(&DiscardOutput);  // as the daemon's server does
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto handler = std::make_shared<Handler>();
  NetCommRPCProcessor plain(handler);
  NetCommRPCConcurrentProcessor concurrent(handler);

  const std::string plainOut = RunAll(data, size, [&](auto in, auto out) {
    return plain.process(in, out, nullptr);
  });
  CheckingSequencer sequencer;
  const std::string concurrentOut = RunAll(data, size, [&](auto in, auto out) {
    const bool dispatched = concurrent.process(in, out, &sequencer, nullptr);
    sequencer.ExpectIdle();
    return dispatched;
  });
  sequencer.ExpectIdle();
  if (plainOut != concurrentOut) std::abort();
  return 0;
}

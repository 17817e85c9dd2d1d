// The per-connection sequencer of a concurrent processor: it orders the calls of one connection.
//
// A server that lets several calls of one connection be in progress at once supplies one sequencer
// per connection to TConcurrentProcessor::process. The processor brackets every use of the
// connection's input with beginRead/endRead and every use of its output with beginWrite/endWrite,
// and between endRead and beginWrite it holds neither side, so the next call can be read while the
// handler runs. A sequencer may block in beginRead or beginWrite to make a call wait for its turn.
//
// The processor's promise:
// - beginRead before a call touches the input; endRead after its last read (argument struct,
//   message end and the transport's read end).
// - beginWrite before a call touches the output; endWrite after the reply has been flushed.
// - A call that leaves while reading gets abort then endRead; while writing, abort then endWrite.
// - A one-way call, a refused message type and a call whose reading fails never call beginWrite.
//
// The operations are called from destructors on the way out of a failed call: they must not throw.
#pragma once

namespace apache {
namespace thrift {

class TConcurrentSequencer {
 public:
  virtual ~TConcurrentSequencer() = default;
  virtual void beginRead() = 0;
  virtual void endRead() = 0;
  virtual void beginWrite() = 0;
  virtual void endWrite() = 0;
  virtual void abort() = 0;
};

}  // namespace thrift
}  // namespace apache

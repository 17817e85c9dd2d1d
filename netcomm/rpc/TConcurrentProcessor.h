// Base classes of a processor that runs each call through a per-call context and a per-connection
// sequencer (TConcurrentSequencer), and of the factory that makes one per connection.
//
// They extend the Thrift runtime, which has no such processor, and therefore live in its namespace.
#pragma once

#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>

#include <memory>

#include "netcomm/rpc/TConcurrentSequencer.h"

namespace apache {
namespace thrift {

class TConcurrentProcessor {
 public:
  virtual ~TConcurrentProcessor() = default;

  // Reads one message from `in` and runs it as one call, telling `sequencer` (not null) when the
  // call uses the input and the output. True when a call was dispatched, false when the message
  // was not a call (T_CALL or T_ONEWAY). Failures while reading or writing pass to the caller.
  virtual bool process(std::shared_ptr<protocol::TProtocol> in,
                       std::shared_ptr<protocol::TProtocol> out, TConcurrentSequencer* sequencer,
                       void* connectionContext) = 0;

  // The event handler's hooks run for every call once it is set; set it before calls begin, since
  // calls read it without a lock. Empty when the processor is made.
  void setEventHandler(std::shared_ptr<TProcessorEventHandler> eventHandler) {
    eventHandler_ = std::move(eventHandler);
  }
  std::shared_ptr<TProcessorEventHandler> getEventHandler() const { return eventHandler_; }

 protected:
  TConcurrentProcessor() = default;

  std::shared_ptr<TProcessorEventHandler> eventHandler_;
};

class TConcurrentProcessorFactory {
 public:
  virtual ~TConcurrentProcessorFactory() = default;

  // A new processor for the connection that `connInfo` describes; the caller owns it.
  virtual std::shared_ptr<TConcurrentProcessor> getProcessor(const TConnectionInfo& connInfo) = 0;
};

}  // namespace thrift
}  // namespace apache

// The per-call record of a concurrent processor (TConcurrentProcessor).
//
// One lives on the stack of each process() call. It holds the message header as read, the call's
// protocols, sequencer and event handler, and the names the hooks and the reply use, and it tells
// the sequencer when the call starts and stops using the input and the output. Whatever way the
// call ends, the destructor closes a read or write left open (abort, then endRead or endWrite) and
// frees the event handler's context.
//
// The process function of a method runs:
//   two-way: preRead, read args, readMessageEnd, call the handler, then writeReplyBegin, write the
//            result, writeReplyEnd; or writeException when the handler throws a std::exception;
//   one-way: preRead, read args, readMessageEnd, call the handler, asyncComplete or handlerError.
// A name that is not in the process map runs processUnknownMethod.
#pragma once

#include <thrift/TApplicationException.h>
#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>

#include <cstdint>
#include <exception>
#include <map>
#include <string>

#include "netcomm/rpc/TConcurrentSequencer.h"

namespace apache {
namespace thrift {

class TConcurrentCallContext;

// A process function of a concurrent processor over handler interface `Handler`.
template <class Handler>
using TConcurrentProcessFunction = void (*)(TConcurrentCallContext& context, Handler* handler);

template <class Handler>
using TConcurrentProcessMap = std::map<std::string, TConcurrentProcessFunction<Handler>>;

class TConcurrentCallContext {
 public:
  // Which side of the connection the call is using; the sequencer has been told of it.
  enum State : int32_t { kIdle = 100, kReading = 101, kWriting = 102 };

  TConcurrentCallContext() = default;
  TConcurrentCallContext(const TConcurrentCallContext&) = delete;
  TConcurrentCallContext& operator=(const TConcurrentCallContext&) = delete;
  ~TConcurrentCallContext();

  // beginRead, then reads the message header into seqid, name and messageType. True for T_CALL
  // and T_ONEWAY; any other type is refused (false) with the read left open for the destructor.
  bool readMessageBegin();

  // Starts the event handler's context for the call (getContext, preRead).
  void preRead();

  // Ends the message and the transport's read, runs postRead, then endRead.
  void readMessageEnd();

  // beginWrite, preWrite, then the T_REPLY header with the reply name and the call's seqid.
  void writeReplyBegin();

  // Ends the message, the transport's write and flushes, runs postWrite, then endWrite.
  void writeReplyEnd();

  // Answers the call with a T_EXCEPTION message carrying a TApplicationException of type UNKNOWN
  // and the text of `e`, between beginWrite and endWrite; runs handlerError, no preWrite/postWrite.
  void writeException(const std::exception& e);

  // The event handler's hooks of those names, when an event handler is set.
  void handlerError();
  void asyncComplete();

  // Skips the call's argument struct and answers T_EXCEPTION UNKNOWN_METHOD with
  // "Invalid method name: '<name>'". No hook runs.
  void answerUnknownMethod();

  // The process function for this call's name in `map` (exact, case-sensitive), or null.
  template <class Handler>
  TConcurrentProcessFunction<Handler> findProcessFunction(
      const TConcurrentProcessMap<Handler>& map) const {
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
  }

  // As findProcessFunction, but processUnknownMethod for a name that is not in `map`.
  template <class Handler>
  TConcurrentProcessFunction<Handler> selectProcessFunction(
      const TConcurrentProcessMap<Handler>& map) const;

  int32_t seqid = 0;
  std::string name;
  protocol::TMessageType messageType = protocol::T_EXCEPTION;
  State state = kIdle;
  protocol::TProtocol* input = nullptr;
  protocol::TProtocol* output = nullptr;
  TConcurrentSequencer* sequencer = nullptr;
  TProcessorEventHandler* eventHandler = nullptr;  // the processor's; no share held
  void* connectionContext = nullptr;
  void* handlerContext = nullptr;  // what the event handler's getContext returned
  const char* contextName = nullptr;  // "NetCommRPC.<method>", set by the process function
  const char* replyName = nullptr;    // "<method>", set by the process function

 private:
  void beginRead();
  void endRead();
  void beginWrite();
  void endWrite();
  void writeApplicationException(const std::string& messageName, const TApplicationException& x);
};

// The process function for a name that is not in the process map.
template <class Handler>
void processUnknownMethod(TConcurrentCallContext& context, Handler* /*handler*/) {
  context.answerUnknownMethod();
}

template <class Handler>
TConcurrentProcessFunction<Handler> TConcurrentCallContext::selectProcessFunction(
    const TConcurrentProcessMap<Handler>& map) const {
  TConcurrentProcessFunction<Handler> function = findProcessFunction(map);
  return function != nullptr ? function : &processUnknownMethod<Handler>;
}

}  // namespace thrift
}  // namespace apache

/*
 * Carries one RPC call over a connection, moving the protocol forward while keeping `state` in
 * line with what the sequencer was told. A begin function notes the side once the sequencer has
 * let the call in and the matching end clears it, so an exception between the two leaves `state`
 * naming the side the destructor must give back. Reading has to end before a reply begins, since
 * `state` holds one side at a time. Without a sequencer the same steps run unordered.
 */
#include "netcomm/rpc/TConcurrentCallContext.h"

#include <thrift/Thrift.h>  // GlobalOutput
#include <thrift/transport/TTransport.h>

namespace apache {
namespace thrift {

TConcurrentCallContext::~TConcurrentCallContext() {
  // A call that leaves in the middle of a read or a write gives that side back to the sequencer,
  // marked as aborted, so the connection's other calls do not wait for it for ever.
  if (state == kReading) {
    if (sequencer != nullptr) {
      // abort comes first, so the sequencer already knows the call broke off when endRead may let
      // another one in.
      sequencer->abort();
      sequencer->endRead();
    }
  } else if (state == kWriting) {
    if (sequencer != nullptr) {
      sequencer->abort();
      sequencer->endWrite();
    }
  }
  if (eventHandler != nullptr) eventHandler->freeContext(handlerContext, contextName);
}

void TConcurrentCallContext::beginRead() {
  if (sequencer != nullptr) sequencer->beginRead();
  state = kReading;
}

void TConcurrentCallContext::endRead() {
  if (sequencer != nullptr) sequencer->endRead();
  state = kIdle;
}

void TConcurrentCallContext::beginWrite() {
  if (sequencer != nullptr) sequencer->beginWrite();
  state = kWriting;
}

void TConcurrentCallContext::endWrite() {
  if (sequencer != nullptr) sequencer->endWrite();
  state = kIdle;
}

bool TConcurrentCallContext::readMessageBegin() {
  beginRead();
  input->readMessageBegin(name, messageType, seqid);
  if (messageType == protocol::T_CALL || messageType == protocol::T_ONEWAY) return true;
  GlobalOutput.printf("received invalid message type %d from client", messageType);
  return false;
}

void TConcurrentCallContext::preRead() {
  if (eventHandler == nullptr) return;
  handlerContext = eventHandler->getContext(contextName, connectionContext);
  eventHandler->preRead(handlerContext, contextName);
}

void TConcurrentCallContext::readMessageEnd() {
  input->readMessageEnd();
  const uint32_t bytes = input->getTransport()->readEnd();
  // postRead runs while the call still holds the input; if it throws, `state` is still kReading
  // and the destructor aborts the read.
  if (eventHandler != nullptr) eventHandler->postRead(handlerContext, contextName, bytes);
  endRead();
}

void TConcurrentCallContext::writeReplyBegin() {
  beginWrite();
  if (eventHandler != nullptr) eventHandler->preWrite(handlerContext, contextName);
  output->writeMessageBegin(replyName, protocol::T_REPLY, seqid);
}

void TConcurrentCallContext::writeReplyEnd() {
  output->writeMessageEnd();
  const uint32_t bytes = output->getTransport()->writeEnd();
  // The flush belongs inside the write turn: with the turn given up earlier, another call could
  // write to the same output before this reply has left.
  output->getTransport()->flush();
  if (eventHandler != nullptr) eventHandler->postWrite(handlerContext, contextName, bytes);
  endWrite();
}

void TConcurrentCallContext::writeApplicationException(const std::string& messageName,
                                                       const TApplicationException& x) {
  output->writeMessageBegin(messageName, protocol::T_EXCEPTION, seqid);
  x.write(output);
  output->writeMessageEnd();
  output->getTransport()->writeEnd();
  output->getTransport()->flush();
}

void TConcurrentCallContext::writeException(const std::exception& e) {
  beginWrite();
  handlerError();
  const TApplicationException x(TApplicationException::UNKNOWN, e.what());
  writeApplicationException(replyName, x);
  endWrite();
}

void TConcurrentCallContext::handlerError() {
  if (eventHandler != nullptr) eventHandler->handlerError(handlerContext, contextName);
}

void TConcurrentCallContext::asyncComplete() {
  if (eventHandler != nullptr) eventHandler->asyncComplete(handlerContext, contextName);
}

void TConcurrentCallContext::answerUnknownMethod() {
  // The arguments must be consumed although they go unused, or the next message would be read from
  // the middle of this one.
  input->skip(protocol::T_STRUCT);
  input->readMessageEnd();
  input->getTransport()->readEnd();
  endRead();
  const TApplicationException x(TApplicationException::UNKNOWN_METHOD,
                                "Invalid method name: '" + name + "'");
  beginWrite();
  // Uses `name` because replyName is set by the process function of a known method and is still
  // null here.
  writeApplicationException(name, x);
  endWrite();
}

}  // namespace thrift
}  // namespace apache

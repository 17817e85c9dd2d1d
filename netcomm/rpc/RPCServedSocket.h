// The socket under one of the server's connections.
//
// The server gives each accepted connection a buffered transport over a Thrift socket; the stall
// guard and the server's connection hooks reach the descriptor through it.
#pragma once

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

// The socket under `transport` when it is a buffered transport over a socket; null otherwise (for
// example a processor fed from memory).
inline apache::thrift::transport::TSocket* ServedSocket(
    apache::thrift::transport::TTransport* transport) {
  auto* buffered = dynamic_cast<apache::thrift::transport::TBufferedTransport*>(transport);
  if (buffered == nullptr) return nullptr;
  return dynamic_cast<apache::thrift::transport::TSocket*>(
      buffered->getUnderlyingTransport().get());
}

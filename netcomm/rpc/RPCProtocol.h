// The wire settings that both ends of the NetCommRPC service use: the Thrift binary protocol,
// strict (versioned) message headers on write, both header forms accepted on read, and bounds on
// what a peer can make the reader allocate.
//
// The bounds mend a fault of an unbounded reader: a string or container length is a 32-bit count
// from the peer, and the reader allocates it before the bytes arrive, so a 30-byte message could
// make the daemon allocate gigabytes. No message of the service comes near these limits.
#pragma once

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransport.h>

#include <cstdint>
#include <memory>

// Largest string or binary value, in bytes, and largest list, in elements, that a reader accepts.
// A larger announced length fails with TProtocolException SIZE_LIMIT before anything is allocated.
constexpr int32_t kRPCStringLimit = 1 << 20;
constexpr int32_t kRPCContainerLimit = 1 << 20;

using RPCProtocolFactory =
    apache::thrift::protocol::TBinaryProtocolFactoryT<apache::thrift::transport::TTransport>;
using RPCProtocol = apache::thrift::protocol::TBinaryProtocolT<apache::thrift::transport::TTransport>;

// A factory for the service's protocol: the limits above, strict read off, strict write on.
std::shared_ptr<RPCProtocolFactory> MakeRPCProtocolFactory();

// One protocol with the same settings over `transport`.
std::shared_ptr<RPCProtocol> MakeRPCProtocol(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport);

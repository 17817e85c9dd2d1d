// The wire protocol of the NetCommRPC service, used by both ends: the Thrift binary protocol with
// strict (versioned) message headers on write, both header forms accepted on read, and two
// hardenings of the reader against what a peer sends.
//
// - Bounds. A string or container length is a 32-bit count from the peer, and the library's
//   reader allocates it before the bytes arrive, so a 30-byte message could make the daemon
//   allocate gigabytes. Longer strings and lists fail with TProtocolException SIZE_LIMIT before
//   anything is allocated. No message of the service comes near these limits.
// - Type bytes. The library stores the type byte of a message header, field or container header
//   in its enums whatever its value, which is undefined behaviour for values the enums cannot
//   hold. This reader refuses a byte that names no message type (1 to 4) or no wire type of the
//   binary protocol with TProtocolException INVALID_DATA before storing it. The library refuses
//   such a field type one step later (it cannot skip it), so a peer sees the same end of the
//   connection; a message header of an unknown type, which the processors would refuse, now ends
//   the connection by the exception instead.
#pragma once

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TVirtualProtocol.h>
#include <thrift/transport/TTransport.h>

#include <cstdint>
#include <memory>
#include <string>

// Largest string or binary value, in bytes, and largest list, set or map, in elements, that the
// reader accepts.
constexpr int32_t kRPCStringLimit = 1 << 20;
constexpr int32_t kRPCContainerLimit = 1 << 20;

class RPCProtocol
    : public apache::thrift::protocol::TVirtualProtocol<
          RPCProtocol,
          apache::thrift::protocol::TBinaryProtocolT<apache::thrift::transport::TTransport>> {
 public:
  using TMessageType = apache::thrift::protocol::TMessageType;
  using TType = apache::thrift::protocol::TType;

  // The limits above, strict read off (old unversioned headers are accepted), strict write on.
  explicit RPCProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport);

  // The library's readers, with the type bytes checked as described above.
  uint32_t readMessageBegin(std::string& name, TMessageType& messageType, int32_t& seqid);
  uint32_t readFieldBegin(std::string& name, TType& fieldType, int16_t& fieldId);
  uint32_t readMapBegin(TType& keyType, TType& valType, uint32_t& size);
  uint32_t readListBegin(TType& elemType, uint32_t& size);
  uint32_t readSetBegin(TType& elemType, uint32_t& size);

 private:
  // A container's size as read: refused when negative or above the limit.
  uint32_t checkedSize(int32_t size) const;
  // A list or set header (Header: TList or TSet).
  template <class Header>
  uint32_t readSequenceBegin(TType& elemType, uint32_t& size);
};

// Makes an RPCProtocol for each of the server's connections.
class RPCProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
 public:
  std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
      std::shared_ptr<apache::thrift::transport::TTransport> transport) override;
};

std::shared_ptr<RPCProtocolFactory> MakeRPCProtocolFactory();

// One protocol over `transport`.
std::shared_ptr<RPCProtocol> MakeRPCProtocol(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport);

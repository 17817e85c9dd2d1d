/*
 * Reads the message, field and container headers of the Thrift binary protocol and checks type
 * bytes and counts before a caller can use them. The library's virtual calls arrive through
 * TVirtualProtocol, which forwards them to the class named as its template argument, so these
 * readers replace the library's by having the same names and parameters. Raw bytes are read first,
 * then become enums through WireType or MessageType and sizes through checkedSize. A failed check
 * throws and leaves the stream in the middle of a message.
 */
#include "netcomm/rpc/RPCProtocol.h"

#include <thrift/protocol/TList.h>
#include <thrift/protocol/TMap.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/protocol/TSet.h>

using apache::thrift::protocol::TList;
using apache::thrift::protocol::TMap;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TSet;
using apache::thrift::protocol::TType;
namespace proto = apache::thrift::protocol;

namespace {

constexpr bool kStrictRead = false;  // clients that send the old unversioned header are served
constexpr bool kStrictWrite = true;

// The wire types a binary-protocol value can have, and T_STOP.
TType WireType(int8_t byte) {
  switch (byte) {
    case proto::T_STOP:
    case proto::T_BOOL:
    case proto::T_BYTE:
    case proto::T_DOUBLE:
    case proto::T_I16:
    case proto::T_I32:
    case proto::T_I64:
    case proto::T_STRING:
    case proto::T_STRUCT:
    case proto::T_MAP:
    case proto::T_SET:
    case proto::T_LIST:
      return static_cast<TType>(byte);
    default:
      throw TProtocolException(TProtocolException::INVALID_DATA, "invalid TType");
  }
}

// The message types are consecutive, so a range check covers them.
TMessageType MessageType(int32_t value) {
  if (value < proto::T_CALL || value > proto::T_ONEWAY)
    throw TProtocolException(TProtocolException::INVALID_DATA, "invalid message type");
  return static_cast<TMessageType>(value);
}

}  // namespace

RPCProtocol::RPCProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : TVirtualProtocol(std::move(transport)) {
  // The library applies this limit in readStringBody, which also reads the message name; the
  // container limit is applied by checkedSize.
  setStringSizeLimit(kRPCStringLimit);
  setContainerSizeLimit(kRPCContainerLimit);
  setStrict(kStrictRead, kStrictWrite);
}

uint32_t RPCProtocol::readMessageBegin(std::string& name, TMessageType& messageType,
                                       int32_t& seqid) {
  int32_t word;
  uint32_t result = readI32(word);
  // VERSION_1 has the top bit set, so a versioned header reads as a negative word and an old-form
  // name length does not. For example, 0x80010001 is negative, matches VERSION_1 under the mask
  // and carries type 1, a call, in its low byte.
  if (word < 0) {
    if ((word & VERSION_MASK) != VERSION_1)
      throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
    messageType = MessageType(word & 0xFF);
    result += readString(name);
  } else {
    if (strict_read_)
      throw TProtocolException(TProtocolException::BAD_VERSION,
                               "No version identifier... old protocol client in strict mode?");
    // The old form: the word is the name's length, and a type byte follows the name.
    result += readStringBody(name, word);
    int8_t type;
    result += readByte(type);
    messageType = MessageType(type);
  }
  return result + readI32(seqid);
}

uint32_t RPCProtocol::readFieldBegin(std::string& /*name*/, TType& fieldType, int16_t& fieldId) {
  int8_t type;
  uint32_t result = readByte(type);
  fieldType = WireType(type);
  // The stop byte ends a struct and no id follows it, so reading one would consume bytes of the
  // next value.
  if (fieldType == proto::T_STOP) {
    fieldId = 0;
    return result;
  }
  return result + readI16(fieldId);
}

uint32_t RPCProtocol::checkedSize(int32_t size) const {
  // Must come before the cast, which would turn -1 into 4294967295. The limit itself, 1048576, is
  // still accepted.
  if (size < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
  if (size > container_limit_) throw TProtocolException(TProtocolException::SIZE_LIMIT);
  return static_cast<uint32_t>(size);
}

uint32_t RPCProtocol::readMapBegin(TType& keyType, TType& valType, uint32_t& size) {
  int8_t key, value;
  int32_t count;
  uint32_t result = readByte(key);
  result += readByte(value);
  result += readI32(count);
  keyType = WireType(key);
  valType = WireType(value);
  size = checkedSize(count);
  TMap map(keyType, valType, size);
  // A count within the limit can still be more than the message has room for; the library weighs
  // it by the smallest size of an entry and throws.
  checkReadBytesAvailable(map);
  return result;
}

// Lists and sets have the same header on the wire, element type then count; Header only picks the
// matching checkReadBytesAvailable overload.
template <class Header>
uint32_t RPCProtocol::readSequenceBegin(TType& elemType, uint32_t& size) {
  int8_t element;
  int32_t count;
  uint32_t result = readByte(element);
  result += readI32(count);
  elemType = WireType(element);
  size = checkedSize(count);
  Header header(elemType, size);
  checkReadBytesAvailable(header);
  return result;
}

uint32_t RPCProtocol::readListBegin(TType& elemType, uint32_t& size) {
  return readSequenceBegin<TList>(elemType, size);
}

uint32_t RPCProtocol::readSetBegin(TType& elemType, uint32_t& size) {
  return readSequenceBegin<TSet>(elemType, size);
}

std::shared_ptr<apache::thrift::protocol::TProtocol> RPCProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
  return std::make_shared<RPCProtocol>(std::move(transport));
}

std::shared_ptr<RPCProtocolFactory> MakeRPCProtocolFactory() {
  return std::make_shared<RPCProtocolFactory>();
}

std::shared_ptr<RPCProtocol> MakeRPCProtocol(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport) {
  return std::make_shared<RPCProtocol>(transport);
}

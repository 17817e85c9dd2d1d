#include "netcomm/rpc/RPCProtocol.h"

namespace {
constexpr bool kStrictRead = false;  // clients that send the old unversioned header are served
constexpr bool kStrictWrite = true;
}  // namespace

std::shared_ptr<RPCProtocolFactory> MakeRPCProtocolFactory() {
  return std::make_shared<RPCProtocolFactory>(kRPCStringLimit, kRPCContainerLimit, kStrictRead,
                                              kStrictWrite);
}

std::shared_ptr<RPCProtocol> MakeRPCProtocol(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport) {
  return std::make_shared<RPCProtocol>(transport, kRPCStringLimit, kRPCContainerLimit, kStrictRead,
                                       kStrictWrite);
}

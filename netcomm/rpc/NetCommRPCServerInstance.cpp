// The daemon's server singleton: the real handler on the product's socket.
#include <memory>

#include "netcomm/rpc/NetCommRPCHandler.h"
#include "netcomm/rpc/NetCommRPCServer.h"

NetCommRPCServer* NetCommRPCServer::getInstance() {
  if (instance_ == nullptr) instance_ = new NetCommRPCServer(std::make_shared<NetCommRPCHandler>());
  return instance_;
}

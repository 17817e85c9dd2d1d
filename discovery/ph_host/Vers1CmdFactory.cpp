/*
 * Supplies the base factory with the version number 1 and a new ProtoImplV1 for each
 * createProtocol() call.
 */
#include "discovery/ph_host/Vers1CmdFactory.h"

#include "discovery/ph_host/ProtoImplV1.h"

namespace ph_host {

const Vers1CmdFactory vers1CmdFactory{};

int32_t Vers1CmdFactory::version() const { return 1; }

std::unique_ptr<PacketImpl> Vers1CmdFactory::createProtocol() const {
  return std::make_unique<ProtoImplV1>();
}

}  // namespace ph_host

// The factory of version-1 devices (78-byte packets): ping, addresses, confirm, lock and unlock,
// MAC address, serial number, firmware and factory reset. Every other command is refused with
// CmdNotSupported.
#pragma once

#include "discovery/ph_host/CmdFactory.h"

namespace ph_host {

class Vers1CmdFactory : public BaseCmdFactory {
 public:
  int32_t version() const override;
  std::unique_ptr<PacketImpl> createProtocol() const override;
};

// The library's one instance, alive as long as the program.
extern const Vers1CmdFactory vers1CmdFactory;

}  // namespace ph_host

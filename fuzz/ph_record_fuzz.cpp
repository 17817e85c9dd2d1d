// Fuzzes the device record built from a ping reply of either generation, and the settings update
// from a version-2 SpQuery reply, on random packets in heap blocks of exactly the packet size.
//
// Input: the first byte picks the generation (bit 0) and whether a sender address is given (bit 1);
// the rest fills the packet, zero-padded or cut to the packet size.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "discovery/ph_host/DeviceInfoRecord.h"
#include "discovery/ph_host/ProtoImplV1.h"
#include "discovery/ph_host/ProtoImplV2.h"
#include "discovery/ph_host/Vers1CmdFactory.h"
#include "discovery/ph_host/Vers2CmdFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool v2 = data[0] & 1;
  const ph_host::BaseCmdFactory& factory =
      v2 ? static_cast<const ph_host::BaseCmdFactory&>(ph_host::vers2CmdFactory)
         : static_cast<const ph_host::BaseCmdFactory&>(ph_host::vers1CmdFactory);
  std::unique_ptr<ph_host::PacketImpl> p = factory.createProtocol();
  const size_t packetSize = p->packetSize();
  auto packet = std::make_unique<uint8_t[]>(packetSize);
  std::memcpy(packet.get(), data + 1, std::min(size - 1, packetSize));
  p->fromWire(packet.get());

  sockaddr_in sender{};
  sender.sin_family = AF_INET;
  std::memcpy(&sender.sin_addr, packet.get(), 4);
  ph_host::DeviceInfoRecord record(*p, &factory, (data[0] & 2) ? &sender : nullptr);
  if (record.macAddress.size() != 17 || record.serialNumber.size() != 8) abort();
  if (record.name.size() > 64 || record.model.size() > 32 || record.secondText.size() > 32) abort();
  if (record.factory != &factory) abort();

  if (auto* fbrt = dynamic_cast<ph_host::PacketImpl2FBRT*>(p.get())) {
    record.updateFromSpQuery(*fbrt);
    if (record.status.size() > 127) abort();
  }
  return 0;
}

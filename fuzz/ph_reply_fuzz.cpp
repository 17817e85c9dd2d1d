// Fuzzes every device-configuration command's reply handling: each command of both generations is
// handed the same random reply in a heap block of exactly its length, so a sanitizer build catches
// any read past the given length. Commands are made through the factories, as a program makes them.
//
// Input: the whole input is the reply (any length, converted with fromWire first when it is at least
// a packet long).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>

#include "discovery/ph_host/Vers1CmdFactory.h"
#include "discovery/ph_host/Vers2CmdFactory.h"

namespace {

using ph_host::BaseCmdFactory;
using ph_host::ConfigCommand;

std::vector<std::unique_ptr<ConfigCommand>> AllCommands(const BaseCmdFactory& f,
                                                        ph_host::DeviceInfoRecord& record) {
  std::vector<std::unique_ptr<ConfigCommand>> all;
  auto add = [&all](auto make) {
    try {
      all.push_back(make());
    } catch (const ph_host::CmdNotSupported&) {
      // Not in this generation.
    }
  };
  add([&] { return f.createChmod("/x", true); });
  add([&] { return f.createIpConfig(); });
  add([&] { return f.createLock("pw"); });
  add([&] { return f.createMacAddr(ph_host::MacBytes{}); });
  add([&] { return f.createMainExe("/x"); });
  add([&] { return f.createPing(); });
  add([&] { return f.createPingRequestConfig(); });
  add([&] { return f.createReset("pw", false); });
  add([&] { return f.createSerial(1); });
  add([&] { return f.createSpQuery(record); });
  add([&] { return f.createSpConfig(); });
  add([&] { return f.createUnlock("pw"); });
  add([&] { return f.createFirmware(); });
  add([&] { return f.createFactoryReset(); });
  add([&] { return f.createQueryCaps(); });
  add([&] { return f.createQueryAttrs(1, "a"); });
  add([&] { return f.createTime(1, 0, nullptr); });
  add([&] { return f.createFormatDisk(0); });
  add([&] { return f.createAdvEnetGetDeviceCountData(1); });
  add([&] { return f.createAdvEnetGetMACAddress(1, 0); });
  add([&] { return f.createAdvEnetGetPrimaryDevice(1); });
  add([&] { return f.createAdvEnetSetPrimaryDevice(1, ""); });
  add([&] { return f.createAdvEnetGetSecondaryConfig(1, ""); });
  add([&] { return f.createAdvEnetSetSecondaryConfig(1, "", "", "", 0); });
  add([&] { return f.createAdvEnetGetSupportedDeviceSettings(1, ""); });
  add([&] { return f.createAdvEnetGetDeviceSettings(1, ""); });
  add([&] { return f.createAdvEnetGetDeviceStatus(1, ""); });
  add([&] { return f.createAdvEnetSetDeviceSettings(1, "", 0, 0, 0); });
  add([&] { return f.createAdvEnetGetSystemSettings(1); });
  add([&] { return f.createAdvEnetSetSystemSettings(1, 0, 0, 0); });
  add([&] { return f.createDIPSwitchCommand(1, 2); });
  add([&] { return f.createGetDIPSwitches(1); });
  add([&] { return f.createSetDIPSwitches(1); });
  add([&] { return f.createShutDown(1, "pw"); });
  add([&] { return f.createAdvEnetGetNetDeviceConfig(1, ""); });
  add([&] { return f.createAdvEnetSetNetDeviceConfig(1, "", 0, 0, "", "", "", "", 0); });
  return all;
}

void HandTo(ConfigCommand& command, const uint8_t* data, size_t size, const sockaddr_in* sender) {
  auto block = std::make_unique<uint8_t[]>(size);
  if (size > 0) std::memcpy(block.get(), data, size);
  command.acceptReply(block.get(), static_cast<uint32_t>(size), sender);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sockaddr_in sender{};
  sender.sin_family = AF_INET;
  sender.sin_addr.s_addr = htonl(0x0A000001);
  for (const BaseCmdFactory* f : {static_cast<const BaseCmdFactory*>(&ph_host::vers1CmdFactory),
                                  static_cast<const BaseCmdFactory*>(&ph_host::vers2CmdFactory)}) {
    std::vector<uint8_t> reply(data, data + size);
    auto converter = f->createProtocol();
    if (reply.size() >= converter->packetSize()) converter->fromWire(reply.data());

    std::vector<uint8_t> seed(converter->packetSize());
    converter->attach(seed.data());
    converter->initialize();
    ph_host::DeviceInfoRecord record(*converter, f, nullptr);

    for (auto& command : AllCommands(*f, record)) {
      try {
        HandTo(*command, reply.data(), reply.size(), &sender);
        HandTo(*command, reply.data(), reply.size(), nullptr);
      } catch (const ph_host::PacketIfaceNotSupp&) {
        // FormatDisk on a version-1 object hands this to its caller by design.
      }
      if (auto* dip = dynamic_cast<ph_host::config_DIPSwitchBase*>(command.get())) {
        if (dip->entries.size() > ph_host::config_DIPSwitchBase::kMaxEntries) abort();
      }
      if (auto* ping = dynamic_cast<ph_host::config_PingRequestConfig*>(command.get())) {
        if (ping->devices.size() > 1) abort();  // one MAC address, however often it answers
      }
    }
  }
  return 0;
}

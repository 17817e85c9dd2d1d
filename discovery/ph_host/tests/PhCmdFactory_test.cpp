/*
 * Checks that each generation's factory hands out the right commands with the right protocol
 * objects, and that a device found by ping is then addressed through the factory that found it.
 * The first test walks a table of creation calls against both factories. The last one plays both
 * sides of an exchange: a request is built in host order, converted to wire order, answered by a
 * simulated device, converted back and handed to the ping command, which records the device. The
 * conversions matter because commands read and write host order only.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <string>

#include "discovery/ph_host/Vers1CmdFactory.h"
#include "discovery/ph_host/Vers2CmdFactory.h"
#include "discovery/ph_host/tests/CommandTestSupport.h"

namespace ph_host {
namespace {

using cmdtest::Bytes;

TEST(PhCmdFactory, EachGenerationRefusesWhatItLacks) {
  // Filled in only after the table is built. The SpQuery entry captures this pointer by reference,
  // so it sees the record at the time of the call; capturing by value would keep the null.
  DeviceInfoRecord* noRecord = nullptr;
  const struct {
    const char* name;
    // Each lambda returns a pointer to a different command class, and all of them convert to this
    // common base, which is enough to ask for the protocol object.
    std::function<std::unique_ptr<ConfigCmdLeaf>(const BaseCmdFactory&)> create;
    // True where version 1 can create the command as well. Version 2 must create every entry.
    bool version1;
  } operations[] = {
      {"Chmod", [](auto& f) { return f.createChmod("/p", false); }, false},
      {"Confirm", [](auto& f) { config_Firmware c(f.createProtocol()); return f.createConfirm(c); }, true},
      {"IpConfig", [](auto& f) { return f.createIpConfig(); }, true},
      {"Lock", [](auto& f) { return f.createLock("pw"); }, true},
      {"MacAddr", [](auto& f) { return f.createMacAddr(MacBytes{}); }, true},
      {"MainExe", [](auto& f) { return f.createMainExe("/p"); }, false},
      {"Ping", [](auto& f) { return f.createPing(); }, true},
      {"PingRequestConfig", [](auto& f) { return f.createPingRequestConfig(); }, true},
      {"Reset", [](auto& f) { return f.createReset("pw", true); }, false},
      {"Serial", [](auto& f) { return f.createSerial(1); }, true},
      {"SpQuery", [&](auto& f) { return f.createSpQuery(*noRecord); }, false},
      {"SpConfig", [](auto& f) { return f.createSpConfig(); }, false},
      {"Unlock", [](auto& f) { return f.createUnlock("pw"); }, true},
      {"Firmware", [](auto& f) { return f.createFirmware(); }, true},
      {"FactoryReset", [](auto& f) { return f.createFactoryReset(); }, true},
      {"QueryCaps", [](auto& f) { return f.createQueryCaps(); }, false},
      {"QueryAttrs", [](auto& f) { return f.createQueryAttrs(1, "a"); }, false},
      {"Time", [](auto& f) { return f.createTime(1, 2, nullptr); }, false},
      {"FormatDisk", [](auto& f) { return f.createFormatDisk(0); }, false},
      {"GetDeviceCountData", [](auto& f) { return f.createAdvEnetGetDeviceCountData(1); }, false},
      {"GetMACAddress", [](auto& f) { return f.createAdvEnetGetMACAddress(1, 0); }, false},
      {"GetPrimaryDevice", [](auto& f) { return f.createAdvEnetGetPrimaryDevice(1); }, false},
      {"SetPrimaryDevice", [](auto& f) { return f.createAdvEnetSetPrimaryDevice(1, ""); }, false},
      {"GetSecondaryConfig", [](auto& f) { return f.createAdvEnetGetSecondaryConfig(1, ""); }, false},
      {"SetSecondaryConfig",
       [](auto& f) { return f.createAdvEnetSetSecondaryConfig(1, "", "", "", 0); }, false},
      {"GetSupportedDeviceSettings",
       [](auto& f) { return f.createAdvEnetGetSupportedDeviceSettings(1, ""); }, false},
      {"GetDeviceSettings", [](auto& f) { return f.createAdvEnetGetDeviceSettings(1, ""); }, false},
      {"GetDeviceStatus", [](auto& f) { return f.createAdvEnetGetDeviceStatus(1, ""); }, false},
      {"SetDeviceSettings",
       [](auto& f) { return f.createAdvEnetSetDeviceSettings(1, "", 0, 0, 0); }, false},
      {"GetSystemSettings", [](auto& f) { return f.createAdvEnetGetSystemSettings(1); }, false},
      {"SetSystemSettings",
       [](auto& f) { return f.createAdvEnetSetSystemSettings(1, 0, 0, 0); }, false},
      {"DIPSwitchCommand", [](auto& f) { return f.createDIPSwitchCommand(1, 3); }, false},
      {"GetDIPSwitches", [](auto& f) { return f.createGetDIPSwitches(1); }, false},
      {"SetDIPSwitches", [](auto& f) { return f.createSetDIPSwitches(1); }, false},
      {"ShutDown", [](auto& f) { return f.createShutDown(1, ""); }, false},
      {"GetNetDeviceConfig", [](auto& f) { return f.createAdvEnetGetNetDeviceConfig(1, ""); }, false},
      {"SetNetDeviceConfig",
       [](auto& f) { return f.createAdvEnetSetNetDeviceConfig(1, "", 0, 0, "", "", "", "", 0); },
       false},
  };
  // The record is read out of a ping reply, so a minimal acknowledge is made first and a protocol
  // object attached to it.
  Bytes ping = cmdtest::ReplyV2(8);
  ProtoImplV2 reply;
  reply.attach(ping.data());
  DeviceInfoRecord record(reply, &vers2CmdFactory, nullptr);
  // Must come before the loop, which dereferences the pointer in the SpQuery entry.
  noRecord = &record;
  for (const auto& op : operations) {
    if (op.version1) {
      auto command = op.create(vers1CmdFactory);
      ASSERT_NE(command, nullptr) << op.name;
      // The packet size tells the generations apart: 78 bytes for version 1, 184 for version 2.
      EXPECT_EQ(command->protocol().packetSize(), 78u) << op.name;
    } else {
      // A refusal is an exception, not a null pointer, so callers need no null check but must be
      // ready for the throw.
      EXPECT_THROW(op.create(vers1CmdFactory), CmdNotSupported) << op.name;
    }
    auto command = op.create(vers2CmdFactory);
    ASSERT_NE(command, nullptr) << op.name;
    EXPECT_NE(dynamic_cast<const ProtoImplV2*>(&command->protocol()), nullptr) << op.name;
  }
  EXPECT_EQ(vers1CmdFactory.version(), 1);
  EXPECT_EQ(vers2CmdFactory.version(), 2);
}

// A protocol object remembers the packet it is attached to. Shared between two commands, it would
// be moved to the second one's packet while the first still used it.
TEST(PhCmdFactory, EveryCommandGetsItsOwnProtocolObject) {
  auto first = vers2CmdFactory.createPing();
  auto second = vers2CmdFactory.createPing();
  EXPECT_NE(&first->protocol(), &second->protocol());
  auto p1 = vers1CmdFactory.createProtocol();
  auto p2 = vers1CmdFactory.createProtocol();
  EXPECT_NE(p1.get(), p2.get());
  EXPECT_NE(dynamic_cast<ProtoImplV1*>(p1.get()), nullptr);
}

// The device's side of a ping: the request as it arrives, answered by a device with `mac`.
Bytes Answer(const BaseCmdFactory& generation, Bytes request, uint8_t macLast) {
  auto device = generation.createProtocol();
  // Converts the buffer in place and leaves the object attached to it, so the calls below work on
  // host order.
  device->fromWire(request.data());
  EXPECT_TRUE(device->isValid());
  int32_t code = 0;
  device->command(code);
  EXPECT_EQ(code, 1);
  // The reply is written into the request's own buffer, so everything needed from the request has
  // to be read before this point.
  device->initialize();
  device->setCommand(8);
  device->setMacAddress(MacBytes{2, 0, 0, 0, 0, macLast});
  // This bit is what makes the record's status read "Running".
  device->setFlagBit1(true);
  device->setName("unit");
  uint32_t length = 0;
  device->toWire(length);
  request.resize(length);
  return request;
}

// A program's whole road: ping through a generation's factory, convert to and from the wire, record
// the devices, and take each device's next command from its record.
TEST(PhCmdFactory, PingRecordsTheFactoryThatSpeaksToTheDevice) {
  for (const BaseCmdFactory* factory :
       std::initializer_list<const BaseCmdFactory*>{&vers1CmdFactory, &vers2CmdFactory}) {
    auto ping = factory->createPingRequestConfig();
    // Large enough for either generation; buildRequest takes the capacity in length and returns
    // the packet's true size there.
    Bytes buffer(184);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    ASSERT_TRUE(ping->buildRequest(buffer.data(), length));
    auto converter = factory->createProtocol();
    converter->attach(buffer.data());
    uint8_t* wire = converter->toWire(length);
    // A copy is kept because the same request is answered three times, and Answer overwrites what
    // it is given.
    const Bytes sent(wire, wire + length);

    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    inet_pton(AF_INET, "10.0.0.7", &sender.sin_addr);
    // The third reply repeats the first device, to show that it is not recorded twice.
    for (uint8_t device : {1, 2, 1}) {
      Bytes reply = Answer(*factory, sent, device);
      // Turns the reply to host order in place, which the command expects in Accept.
      converter->fromWire(reply.data());
      ASSERT_TRUE(converter->isValid());
      // Expected to be new: device 1 while the list is empty, then device 2. When device 1 answers
      // again the list holds two entries, so false is expected.
      const bool first = device == 2 || ping->devices.empty();
      EXPECT_EQ(cmdtest::Accept(*ping, reply, &sender), first) << int(device);
    }
    ASSERT_EQ(ping->devices.size(), 2u);
    const DeviceInfoRecord& record = ping->devices.front();
    EXPECT_EQ(record.factory, factory);
    EXPECT_EQ(record.name, "unit");
    EXPECT_EQ(record.status, "Running");
    EXPECT_EQ(record.replyAddress, "10.0.0.7");
    EXPECT_EQ(record.protocolVersion, factory->version());

    // The caller never asks for the version: the record's factory already produces packets of the
    // size the device understands.
    auto lock = record.factory->createLock("pw");
    EXPECT_EQ(lock->protocol().packetSize(), factory->version() == 1 ? 78u : 184u);
    EXPECT_FALSE(cmdtest::Build(*lock).empty());
  }
}

}  // namespace
}  // namespace ph_host

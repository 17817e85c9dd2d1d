/*
 * Writes the arguments and reads the results of a family of commands, each of which passes its own
 * number, 0 to 13, and a Leading value to config_AdvancedEnet. Arguments and results are kept in
 * fields: encodePayload puts arguments at fixed byte offsets, and decodePayload fills the fields
 * from fixed offsets. An empty body means that the command adds or takes nothing in that
 * direction. No offset here is below 4, and a Get and its matching Set must agree on where each
 * shared value stands.
 */
#include "discovery/ph_host/AdvEnetCommands.h"

#include <utility>

namespace ph_host {

namespace {
// Where the MAC address of the interface in question stands in most payloads.
constexpr size_t kMac = 4;
}  // namespace

config_AdvEnetGetDeviceCountData::config_AdvEnetGetDeviceCountData(
    std::unique_ptr<PacketImpl> protocol, int32_t code)
    : config_AdvancedEnet(std::move(protocol), code, 0, Leading::reply) {}
void config_AdvEnetGetDeviceCountData::decodePayload() { deviceCount = wordAt(4); }
void config_AdvEnetGetDeviceCountData::encodePayload() {}

config_AdvEnetGetMACAddress::config_AdvEnetGetMACAddress(std::unique_ptr<PacketImpl> protocol,
                                                         int32_t code, int32_t deviceIndex)
    : config_AdvancedEnet(std::move(protocol), code, 1, Leading::both), deviceIndex(deviceIndex) {}
// Offset 8 instead of kMac, because the device index takes up the word at 4.
void config_AdvEnetGetMACAddress::decodePayload() { macText = macAt(8); }
void config_AdvEnetGetMACAddress::encodePayload() {
  // The index is not range-checked, and a negative one wraps: -1 goes out as 0xFFFFFFFF.
  putWord(4, static_cast<uint32_t>(deviceIndex));
}

config_AdvEnetGetPrimaryDevice::config_AdvEnetGetPrimaryDevice(
    std::unique_ptr<PacketImpl> protocol, int32_t code)
    : config_AdvancedEnet(std::move(protocol), code, 2, Leading::reply) {}
void config_AdvEnetGetPrimaryDevice::decodePayload() { macText = macAt(kMac); }
void config_AdvEnetGetPrimaryDevice::encodePayload() {}

// Inside the initializer's parentheses macText is the parameter, outside them the field. The
// parameter has been moved from afterwards, so code added to the body must mean the field.
config_AdvEnetSetPrimaryDevice::config_AdvEnetSetPrimaryDevice(
    std::unique_ptr<PacketImpl> protocol, int32_t code, std::string macText)
    : config_AdvancedEnet(std::move(protocol), code, 3, Leading::none),
      macText(std::move(macText)) {}
void config_AdvEnetSetPrimaryDevice::decodePayload() {}
void config_AdvEnetSetPrimaryDevice::encodePayload() { putMac(kMac, macText); }

config_AdvEnetGetSecondaryConfig::config_AdvEnetGetSecondaryConfig(
    std::unique_ptr<PacketImpl> protocol, int32_t code, std::string macText)
    : config_AdvancedEnet(std::move(protocol), code, 4, Leading::reply),
      macText(std::move(macText)) {}
void config_AdvEnetGetSecondaryConfig::decodePayload() {
  // The field is argument and result in one: the address passed to the constructor is replaced by
  // the one in the reply.
  macText = macAt(kMac);
  // The next field starts at 12, which leaves bytes 4 to 11 to the MAC address.
  secondaryValue = wordAt(12);
  address1 = addressAt(16);
  address2 = addressAt(20);
}
void config_AdvEnetGetSecondaryConfig::encodePayload() { putMac(kMac, macText); }

config_AdvEnetSetSecondaryConfig::config_AdvEnetSetSecondaryConfig(
    std::unique_ptr<PacketImpl> protocol, int32_t code, std::string macText, std::string address1,
    std::string address2, uint32_t secondaryValue)
    : config_AdvancedEnet(std::move(protocol), code, 5, Leading::none),
      macText(std::move(macText)),
      address1(std::move(address1)),
      address2(std::move(address2)),
      secondaryValue(secondaryValue) {}
void config_AdvEnetSetSecondaryConfig::decodePayload() {}
// The payload order is not the constructor's: secondaryValue is the last parameter but stands
// first, at 12, ahead of the two addresses. These are the offsets config_AdvEnetGetSecondaryConfig
// reads.
void config_AdvEnetSetSecondaryConfig::encodePayload() {
  putMac(kMac, macText);
  putWord(12, secondaryValue);
  putAddress(16, address1);
  putAddress(20, address2);
}

config_AdvEnetGetSupportedDeviceSettings::config_AdvEnetGetSupportedDeviceSettings(
    std::unique_ptr<PacketImpl> protocol, int32_t code, std::string macText)
    : config_AdvancedEnet(std::move(protocol), code, 6, Leading::none),
      macText(std::move(macText)) {}
void config_AdvEnetGetSupportedDeviceSettings::decodePayload() {
  // The size of supported decides how many words are read, at 12, 16, 20 and so on; a longer one
  // needs a longer payload.
  for (size_t i = 0; i < supported.size(); ++i) supported[i] = wordAt(12 + 4 * i);
}
void config_AdvEnetGetSupportedDeviceSettings::encodePayload() { putMac(kMac, macText); }

config_AdvEnetGetDeviceSettings::config_AdvEnetGetDeviceSettings(
    std::unique_ptr<PacketImpl> protocol, int32_t code, std::string macText)
    : config_AdvancedEnet(std::move(protocol), code, 7, Leading::none),
      macText(std::move(macText)) {}
// The reply's MAC address is not read back, so macText still holds the one asked for. The three
// words stand where config_AdvEnetSetDeviceSettings writes them, so settings that were read can be
// sent back unchanged.
void config_AdvEnetGetDeviceSettings::decodePayload() {
  setting1 = wordAt(12);
  setting2 = wordAt(16);
  setting3 = wordAt(20);
}
void config_AdvEnetGetDeviceSettings::encodePayload() { putMac(kMac, macText); }

config_AdvEnetSetDeviceSettings::config_AdvEnetSetDeviceSettings(
    std::unique_ptr<PacketImpl> protocol, int32_t code, std::string macText, uint32_t setting1,
    uint32_t setting2, uint32_t setting3)
    : config_AdvancedEnet(std::move(protocol), code, 8, Leading::none),
      macText(std::move(macText)),
      setting1(setting1),
      setting2(setting2),
      setting3(setting3) {}
void config_AdvEnetSetDeviceSettings::decodePayload() {}
// Move an offset here only together with the one in config_AdvEnetGetDeviceSettings.
void config_AdvEnetSetDeviceSettings::encodePayload() {
  putMac(kMac, macText);
  putWord(12, setting1);
  putWord(16, setting2);
  putWord(20, setting3);
}

config_AdvEnetGetSystemSettings::config_AdvEnetGetSystemSettings(
    std::unique_ptr<PacketImpl> protocol, int32_t code)
    : config_AdvancedEnet(std::move(protocol), code, 9, Leading::none) {}
// With no MAC address in this payload, the words begin at 4, where other commands have kMac.
void config_AdvEnetGetSystemSettings::decodePayload() {
  system1 = wordAt(4);
  system2 = wordAt(8);
  // A single byte, not a word: bytes 13 to 15 are ignored, and the payload must be at least 13
  // bytes long.
  systemFlag = payload[12];
}
void config_AdvEnetGetSystemSettings::encodePayload() {}

config_AdvEnetSetSystemSettings::config_AdvEnetSetSystemSettings(
    std::unique_ptr<PacketImpl> protocol, int32_t code, uint32_t system1, uint32_t system2,
    uint8_t systemFlag)
    : config_AdvancedEnet(std::move(protocol), code, 10, Leading::none),
      system1(system1),
      system2(system2),
      systemFlag(systemFlag) {}
void config_AdvEnetSetSystemSettings::decodePayload() {}
void config_AdvEnetSetSystemSettings::encodePayload() {
  putWord(4, system1);
  putWord(8, system2);
  // Sets this one byte and leaves the three after it as they were.
  payload[12] = systemFlag;
}

config_AdvEnetGetNetDeviceConfig::config_AdvEnetGetNetDeviceConfig(
    std::unique_ptr<PacketImpl> protocol, int32_t code, std::string macText)
    : config_AdvancedEnet(std::move(protocol), code, 11, Leading::both),
      macText(std::move(macText)) {}
// Overwrites macText with the reply's address, as the secondary configuration does. Two words at
// 12 and 16 come before four addresses spaced four bytes apart, from 20 to 32.
void config_AdvEnetGetNetDeviceConfig::decodePayload() {
  macText = macAt(kMac);
  value1 = wordAt(12);
  value2 = wordAt(16);
  address1 = addressAt(20);
  address2 = addressAt(24);
  address3 = addressAt(28);
  address4 = addressAt(32);
}
void config_AdvEnetGetNetDeviceConfig::encodePayload() { putMac(kMac, macText); }

config_AdvEnetSetNetDeviceConfig::config_AdvEnetSetNetDeviceConfig(
    std::unique_ptr<PacketImpl> protocol, int32_t code, std::string macText, uint32_t value1,
    uint32_t value2, std::string address1, std::string address2, std::string address3,
    std::string address4, uint32_t value3)
    : config_AdvancedEnet(std::move(protocol), code, 12, Leading::both),
      macText(std::move(macText)),
      value1(value1),
      value2(value2),
      address1(std::move(address1)),
      address2(std::move(address2)),
      address3(std::move(address3)),
      address4(std::move(address4)),
      value3(value3) {}
// The one field taken from the reply; the configuration fields keep what the caller passed in.
void config_AdvEnetSetNetDeviceConfig::decodePayload() { replyValue = wordAt(36); }
// Offsets 4 to 32 match config_AdvEnetGetNetDeviceConfig, so a configuration can be read, changed
// and sent back.
void config_AdvEnetSetNetDeviceConfig::encodePayload() {
  putMac(kMac, macText);
  putWord(12, value1);
  putWord(16, value2);
  putAddress(20, address1);
  putAddress(24, address2);
  putAddress(28, address3);
  putAddress(32, address4);
  // Goes to 40, not 36: the word at 36 is the one decodePayload reads as replyValue, and encoding
  // leaves it untouched. The Get command has no counterpart to value3.
  putWord(40, value3);
}

config_AdvEnetGetDeviceStatus::config_AdvEnetGetDeviceStatus(std::unique_ptr<PacketImpl> protocol,
                                                             int32_t code, std::string macText)
    : config_AdvancedEnet(std::move(protocol), code, 13, Leading::none),
      macText(std::move(macText)) {}
// Reads only the word at 12, so macText goes on naming the interface that was asked about.
void config_AdvEnetGetDeviceStatus::decodePayload() { deviceStatus = wordAt(12); }
void config_AdvEnetGetDeviceStatus::encodePayload() { putMac(kMac, macText); }

}  // namespace ph_host

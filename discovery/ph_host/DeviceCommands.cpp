/*
 * Builds the whole-device commands and judges their replies with the shared steps of
 * ConfigCmdLeaf. Reset and firmware requests consist of the command code alone, while the MAC and
 * serial requests add a marker and the new value. Outcomes are kept in the command's public
 * fields, which is why each acceptReply returns false whatever the device answered.
 */
#include "discovery/ph_host/DeviceCommands.h"

#include <utility>

namespace ph_host {

namespace {
constexpr int32_t kFactoryReset = 7;
constexpr int32_t kFirmware = 15;
constexpr int32_t kMacAddr = 30;
constexpr int32_t kSerial = 31;
}  // namespace

config_FactoryReset::config_FactoryReset(std::unique_ptr<PacketImpl> protocol)
    : ConfigCmdLeaf(std::move(protocol)) {}

bool config_FactoryReset::buildRequest(uint8_t* buffer, uint32_t& length) {
  // finishRequest runs only after a successful start, so a refused buffer leaves length as the
  // caller passed it.
  return startRequest(buffer, length, kFactoryReset) && finishRequest(length);
}

bool config_FactoryReset::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (bindReply(buffer, length)) takeAcknowledgeOrStatus1(acknowledged, gotStatus1);
  return false;
}

config_Firmware::config_Firmware(std::unique_ptr<PacketImpl> protocol)
    : ConfigCmdLeaf(std::move(protocol)) {}

bool config_Firmware::buildRequest(uint8_t* buffer, uint32_t& length) {
  return startRequest(buffer, length, kFirmware) && finishRequest(length);
}

bool config_Firmware::acceptReply(uint8_t*, uint32_t, const sockaddr_in*) { return false; }

config_MacAddr::config_MacAddr(std::unique_ptr<PacketImpl> protocol, const MacBytes& mac)
    : ConfigCmdLeaf(std::move(protocol)), mac(mac) {}

bool config_MacAddr::buildRequest(uint8_t* buffer, uint32_t& length) {
  if (!startRequest(buffer, length, kMacAddr)) return false;
  // Must follow startRequest, which zeroes the packet and would wipe the marker and the address.
  proto().setMacMarker(mac);
  return finishRequest(length);
}

bool config_MacAddr::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (bindReply(buffer, length)) acknowledged = acknowledgedReply();
  return false;
}

config_Serial::config_Serial(std::unique_ptr<PacketImpl> protocol, uint32_t serialNumber)
    : ConfigCmdLeaf(std::move(protocol)), serialNumber(serialNumber) {}

bool config_Serial::buildRequest(uint8_t* buffer, uint32_t& length) {
  if (!startRequest(buffer, length, kSerial)) return false;
  proto().setSerialMarker(serialNumber);
  return finishRequest(length);
}

bool config_Serial::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  // A reply that is too short does not bind, and acknowledged keeps the value from the reply
  // before it.
  if (bindReply(buffer, length)) acknowledged = acknowledgedReply();
  return false;
}

}  // namespace ph_host

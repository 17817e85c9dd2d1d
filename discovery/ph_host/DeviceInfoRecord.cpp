/*
 * Turns a ping reply into a record of texts and numbers. The constructor reads the fields common
 * to both generations through PacketImpl, and one cast decides how the rest are obtained: directly
 * from the packet in version 2, derived or left at their defaults in version 1. updateFromSpQuery
 * later overwrites the status text and fills the sp fields.
 */
#include "discovery/ph_host/DeviceInfoRecord.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>

#include "discovery/ph_host/PacketFields.h"
#include "discovery/ph_host/PacketImpl2FBRT.h"

namespace ph_host {

namespace {

// Version-1 packets carry no model text, only the product id.
const char* ModelOfProduct(uint16_t productId) {
  switch (productId) {
    case 0x700F:
      return "TX-4401";
    case 0xE000:
      return "TX-4400";
    default:
      return "Unknown";
  }
}

std::string MacText(const MacBytes& mac) {
  // Six pairs of digits, five colons and the terminator make exactly 18 characters.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::string SerialText(uint32_t serial) {
  char text[9];
  // Zero padding keeps the width fixed: serial 0x1A2B becomes 00001A2B.
  std::snprintf(text, sizeof text, "%08" PRIX32, serial);
  return text;
}

}  // namespace

DeviceInfoRecord::DeviceInfoRecord(const PacketImpl& reply, const BaseCmdFactory* factory,
                                   const sockaddr_in* sender)
    : factory(factory) {
  protocolVersion = reply.protocolVersion();
  reply.productId(productId);
  const auto* v2 = dynamic_cast<const PacketImpl2*>(&reply);
  if (v2) flagBit3 = v2->flagBit3();
  flagBit0 = reply.flagBit0();
  flagNegated = reply.flagNegated();
  reply.version(versionMajor, versionMinor);
  reply.ipAddressText(ipAddress);
  // The socket address is in network order and FormatAddress expects host order, hence ntohl.
  if (sender) replyAddress = fields::FormatAddress(ntohl(sender->sin_addr.s_addr));
  status = reply.flagBit1() ? "Running" : "Unconfigured";
  reply.addressWord3Text(addressWord3);
  reply.addressWord1Text(addressWord1);
  reply.addressWord2Text(addressWord2);
  if (v2) {
    v2->modelName(model);
    v2->secondText(secondText);
  } else {
    // Relies on productId having been read above.
    model = ModelOfProduct(productId);
  }
  reply.name(name);
  MacBytes mac{};
  reply.macAddress(mac);
  macAddress = MacText(mac);
  uint32_t serial = 0;
  reply.serialNumber(serial);
  serialNumber = SerialText(serial);
  if (v2) {
    v2->statusWord(addressWord4);
    v2->paramWord(addressWord5);
  } else {
    std::string text;
    reply.addressWord4Text(text);
    addressWord4 = fields::ParseAddress(text);
    reply.addressWord5Text(text);
    addressWord5 = fields::ParseAddress(text);
  }
}

void DeviceInfoRecord::updateFromSpQuery(PacketImpl2FBRT& reply) {
  spBit0 = reply.bit0();
  spBit1 = reply.bit1();
  reply.longText(status);
  reply.paramWord(spParamWord);
  reply.areaTag(spAreaTag);
}

}  // namespace ph_host

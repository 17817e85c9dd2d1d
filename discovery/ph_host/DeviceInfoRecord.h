// What the client keeps about one device that answered a ping-with-configuration request.
//
// The reply packet turns into texts and plain values, and the record remembers the command factory
// of the device's generation, so a caller can ask it for the device's next command. A plain value:
// copying copies every field, the factory pointer included. The factory (Vers1CmdFactory or
// Vers2CmdFactory) is one of the library's two static instances and is not owned.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace ph_host {

class BaseCmdFactory;
class PacketImpl;
class PacketImpl2FBRT;

struct DeviceInfoRecord {
  // Reads a reply in host order through a protocol object bound to it. `sender` is the reply's
  // source address, or null; only its IPv4 address is used.
  DeviceInfoRecord(const PacketImpl& reply, const BaseCmdFactory* factory, const sockaddr_in* sender);

  // Takes over the settings part of an SpQuery reply: spBit0, spBit1, status (the device's own long
  // text), spParamWord and spAreaTag.
  void updateFromSpQuery(PacketImpl2FBRT& reply);

  std::string ipAddress;     // address word 0
  std::string replyAddress;  // the sender's address; empty without one
  std::string addressWord3;
  std::string addressWord1;
  std::string addressWord2;
  std::string status;  // "Running" or "Unconfigured" by flag bit 1
  std::string model;   // version 1: by product id
  std::string macAddress;    // "00:1a:2b:3c:4d:5e"
  std::string name;
  std::string serialNumber;  // eight upper-case hexadecimal digits
  std::string secondText;    // version 2 only
  uint16_t spAreaTag = 0;
  uint16_t productId = 0;
  bool flagBit0 = false;
  bool flagBit3 = false;  // version 2 only
  bool spBit0 = true;
  bool flagNegated = true;
  int32_t protocolVersion = 0;
  uint32_t addressWord4 = 0;
  uint32_t addressWord5 = 0;
  bool spBit1 = false;
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint32_t spParamWord = 0;
  const BaseCmdFactory* factory = nullptr;
};

}  // namespace ph_host

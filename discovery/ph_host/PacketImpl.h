// The protocol object: reads and writes the fields of one device-configuration packet.
//
// A command never touches packet bytes; it works through a protocol object of its device's
// generation (ProtoImplV1 for 78-byte packets, ProtoImplV2 for 184-byte ones). The object does not own
// the packet: `attach` or `fromWire` binds a caller's buffer of at least `packetSize` bytes, `toWire`
// unbinds it, and destroying the object leaves the buffer alone. Every field operation and `isValid`
// need a bound buffer. Fields are written and read in host order; the transport's half of the
// hand-over is `toWire` before sending and `fromWire` plus `isValid` on arrival, which any object of
// the same generation can do. Address words 0 to 5 take and give dotted IPv4 texts (inet_addr rules:
// a text that does not parse stores 255.255.255.255). One thread at a time; nothing is locked.
//
// Version-2 objects also offer PacketImpl2 and PacketImpl2FBRT; a dynamic cast to them fails for a
// version-1 object. The operations are declared in their fixed order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ph_host {

using MacBytes = std::array<uint8_t, 6>;

class PacketImpl {
 public:
  virtual ~PacketImpl();

  // 78 or 184; a reply has the same size as a request.
  virtual uint32_t packetSize() const = 0;
  virtual uint32_t replySize() const = 0;
  // 1, or the protocolVersion byte of a version-2 packet.
  virtual int32_t protocolVersion() const = 0;

  // Converts the bound packet to wire order in place, sets `length` to the packet size, unbinds the
  // buffer and returns it. Without a bound buffer: null and length 0.
  virtual uint8_t* toWire(uint32_t& length) = 0;
  // Binds the buffer without converting it.
  virtual void attach(uint8_t* buffer) = 0;
  // Binds a received buffer and converts it to host order in place.
  virtual void fromWire(uint8_t* buffer) = 0;
  // Magic, trailer (and version 2's protocol version) of this generation.
  virtual bool isValid() const = 0;
  // Zeroes the packet and writes magic, trailer (and version 2's protocol version).
  virtual void initialize() = 0;

  // Version 1 writes the acknowledge code 8 as 2; otherwise the code's low byte.
  virtual void setCommand(int32_t code) = 0;
  // The low bytes of both.
  virtual void setVersion(int32_t major, int32_t minor) = 0;
  virtual void setSerialNumber(uint32_t value) = 0;
  // Version 1 stores the value in deviceType unchanged (and reads back only 2 as 0x700F).
  virtual void setProductId(uint16_t value) = 0;
  virtual void setMacAddress(const MacBytes& mac) = 0;
  // Version 1: the 32-byte name; version 2: the 64-byte name, then areaTag 512.
  virtual void setName(const std::string& text) = 0;
  virtual void setIpAddress(const std::string& text) = 0;  // address word 0
  virtual void setAddressWord3(const std::string& text) = 0;
  virtual void setAddressWord1(const std::string& text) = 0;
  virtual void setAddressWord2(const std::string& text) = 0;
  // No effect in version 1.
  virtual void setFlagBit9(bool on) = 0;
  virtual void setFlagBit1(bool on) = 0;
  // The content of a set-MAC request: the marker text and the new address.
  virtual void setMacMarker(const MacBytes& mac) = 0;
  // The new serial number and the set-serial marker text.
  virtual void setSerialMarker(uint32_t value) = 0;
  virtual void setAddressWord4(const std::string& text) = 0;
  virtual void setAddressWord5(const std::string& text) = 0;

  // Version 1 reads the command byte 2 as the acknowledge code 8.
  virtual void command(int32_t& code) const = 0;
  virtual void version(uint8_t& major, uint8_t& minor) const = 0;
  virtual void serialNumber(uint32_t& value) const = 0;
  // Version 1: 0x700F when deviceType is 2, else 0xE000.
  virtual void productId(uint16_t& value) const = 0;
  virtual void macAddress(MacBytes& mac) const = 0;
  // Version 2: empty unless areaTag is 512.
  virtual void name(std::string& text) const = 0;
  virtual void ipAddressText(std::string& text) const = 0;
  virtual void addressWord3Text(std::string& text) const = 0;
  virtual void addressWord1Text(std::string& text) const = 0;
  virtual void addressWord2Text(std::string& text) const = 0;
  // False in version 1.
  virtual bool flagBit9() const = 0;
  virtual bool flagBit1() const = 0;
  virtual void addressWord4Text(std::string& text) const = 0;
  virtual void addressWord5Text(std::string& text) const = 0;

  // Address words 0 to 3 become first, second, first, second as raw numbers.
  virtual void setPasswordWords(uint32_t first, uint32_t second) = 0;
  // Address words 0 and 1 as raw numbers.
  virtual void passwordWords(uint32_t& first, uint32_t& second) const = 0;
  virtual bool flagBit0() const = 0;
  // Version 1: the inverse of flag bit 0; version 2: the inverse of flag bit 8.
  virtual bool flagNegated() const = 0;
  // A new object of the same generation, without a buffer.
  virtual std::unique_ptr<PacketImpl> newInstance() const = 0;
};

}  // namespace ph_host

// The base of the advanced Ethernet commands: version-2 commands that read and change the network
// set-up of a device with more than one interface (AdvEnetCommands.h).
//
// Each sends the caller's command code with a fixed sub-command in paramWord, and carries its
// arguments and results in a 128-byte payload that fills the version-2 area. In the payload, words
// are big-endian; a MAC text is written from "%X:%X:%X:%X:%X:%X" (the low byte of each number, missing
// ones 0) and read back upper-case; an address text is written from "%d.%d.%d.%d" (low bytes, in
// text order, missing ones 0). The leading word (payload bytes 0 to 3) is the caller's: it stays in
// the payload in host order, and the commands that carry it turn it to wire order in their request
// or back from it in their reply.
#pragma once

#include <cstddef>
#include <string>

#include "discovery/ph_host/ConfigCommand.h"
#include "discovery/ph_host/PacketImpl2FBRT.h"

namespace ph_host {

class config_AdvancedEnet : public ConfigCmdLeaf {
 public:
  // With a version-1 protocol object: false.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // `valid` becomes false; an acknowledge of the full reply size copies the area into the payload,
  // fills the result fields and sets `valid`. Any other reply leaves the result fields.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;
  // Reads the result fields out of `payload`.
  virtual void decodePayload() = 0;
  // Writes the arguments into `payload`.
  virtual void encodePayload() = 0;

  // The leading word in host order.
  uint32_t leadingWord() const;
  void setLeadingWord(uint32_t value);

  int32_t subCommand;
  int32_t commandCode;
  bool valid = false;
  AreaBytes payload{};

 protected:
  // Which directions convert the leading word.
  enum class Leading { none, reply, both };

  config_AdvancedEnet(std::unique_ptr<PacketImpl> protocol, int32_t code, int32_t subCommand,
                      Leading leading);

  // Payload fields at an offset into the payload.
  void putWord(size_t offset, uint32_t value);
  uint32_t wordAt(size_t offset) const;
  void putMac(size_t offset, const std::string& macText);
  std::string macAt(size_t offset) const;
  void putAddress(size_t offset, const std::string& address);
  std::string addressAt(size_t offset) const;

 private:
  Leading leading_;
};

}  // namespace ph_host

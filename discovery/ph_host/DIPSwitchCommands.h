// Version-2 DIP-switch commands with the caller's command code: getDIPSwitches reads the switches,
// setDIPSwitches sets them. The sub-command travels in paramWord; the switches travel in the
// 128-byte payload as a block: byte 0 the entry count, then up to 63 pairs (switch number, 0x80 when
// on), byte 127 the count again.
#pragma once

#include <cstddef>
#include <vector>

#include "discovery/ph_host/ConfigCommand.h"

namespace ph_host {

struct DIPSwitchEntry {
  int32_t switchNumber = 0;  // sent as one byte
  uint8_t state = 0;         // bit 7: on
};

class config_DIPSwitchBase : public ConfigCmdLeaf {
 public:
  // Entries a block holds; further ones are left out of a request.
  static constexpr size_t kMaxEntries = 63;

  // Sub-command 2 also writes the block from `entries`; bytes 0 and 127 then hold the low byte of
  // the full count even when it is above 63.
  bool buildRequest(uint8_t* buffer, uint32_t& length) override;
  // An acknowledge replaces `entries` with the reply's block (at most 63) and sets `valid`; any
  // other code clears `valid` and leaves the entries.
  bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) override;

  int32_t code;
  int32_t subCommand;
  std::vector<DIPSwitchEntry> entries;
  bool valid = false;

 protected:
  config_DIPSwitchBase(std::unique_ptr<PacketImpl> protocol, int32_t code, int32_t subCommand);
};

class getDIPSwitches : public config_DIPSwitchBase {
 public:
  // Sub-command 1.
  getDIPSwitches(std::unique_ptr<PacketImpl> protocol, int32_t code);
  getDIPSwitches(std::unique_ptr<PacketImpl> protocol, int32_t code, int32_t subCommand);
};

class setDIPSwitches : public config_DIPSwitchBase {
 public:
  // Sub-command 2; the caller fills `entries` before building.
  setDIPSwitches(std::unique_ptr<PacketImpl> protocol, int32_t code);
};

}  // namespace ph_host

/*
 * Builds and reads the DIP-switch packets in one base class; the derived classes only choose the
 * sub-command. A request carries the sub-command in its parameter word, and a set adds the entries
 * packed by BlockOf. An acknowledged reply is unpacked into the same entries list, so a reply to a
 * set replaces what the caller filled in.
 */
#include "discovery/ph_host/DIPSwitchCommands.h"

#include <algorithm>
#include <utility>

#include "discovery/ph_host/PacketImpl2FBRT.h"
#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {

constexpr int32_t kGet = 1;
constexpr int32_t kSet = 2;
constexpr size_t kCountAgain = 127;

AreaBytes BlockOf(const std::vector<DIPSwitchEntry>& entries) {
  AreaBytes block{};
  const auto count = static_cast<uint8_t>(entries.size());
  block[0] = count;
  block[kCountAgain] = count;
  // With 63 entries the last pair fills bytes 125 and 126, so the pairs never reach the second
  // count in byte 127.
  const size_t written = std::min(entries.size(), config_DIPSwitchBase::kMaxEntries);
  for (size_t k = 0; k < written; ++k) {
    block[1 + 2 * k] = static_cast<uint8_t>(entries[k].switchNumber);
    block[2 + 2 * k] = (entries[k].state & 0x80) ? 0x80 : 0;
  }
  return block;
}

}  // namespace

config_DIPSwitchBase::config_DIPSwitchBase(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                           int32_t subCommand)
    : ConfigCmdLeaf(std::move(protocol)), code(code), subCommand(subCommand) {}

bool config_DIPSwitchBase::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    // Asked for before startRequest, so a version-1 object fails with the buffer untouched.
    PacketImpl2FBRT& p = protoFBRT();
    if (!startRequest(buffer, length, code)) return false;
    p.setParamWord(static_cast<uint32_t>(subCommand));
    if (subCommand == kSet) p.fillArea(BlockOf(entries));
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_DIPSwitchBase::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (!bindReply(buffer, length)) return false;
  // Cleared only after binding: a reply that is too short leaves the earlier result standing.
  valid = false;
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (!acknowledgedReply()) return false;
    AreaBytes block{};
    p.copyAreaIfGiven(&block);
    entries.clear();
    // The count comes from the reply, so it is bounded here: a count of 200 still stops after 63
    // pairs, at byte 126.
    for (size_t k = 0; k < block[0] && k < kMaxEntries; ++k) {
      entries.push_back(DIPSwitchEntry{block[1 + 2 * k], block[2 + 2 * k]});
    }
    valid = true;
  } catch (const PacketIfaceNotSupp&) {
    // A version-1 reply carries no block: `valid` stays false.
  }
  return false;
}

getDIPSwitches::getDIPSwitches(std::unique_ptr<PacketImpl> protocol, int32_t code)
    : config_DIPSwitchBase(std::move(protocol), code, kGet) {}

getDIPSwitches::getDIPSwitches(std::unique_ptr<PacketImpl> protocol, int32_t code,
                               int32_t subCommand)
    : config_DIPSwitchBase(std::move(protocol), code, subCommand) {}

setDIPSwitches::setDIPSwitches(std::unique_ptr<PacketImpl> protocol, int32_t code)
    : config_DIPSwitchBase(std::move(protocol), code, kSet) {}

}  // namespace ph_host

/*
 * Writes address texts and names into a request, and can repeat another command's request under a
 * different code. config_IpConfig fills the caller's buffer afresh on each build. config_Confirm
 * builds once into its own storage, changes the command code there and afterwards only copies, so
 * later changes to the confirmed command do not reach it.
 */
#include "discovery/ph_host/IpConfigCommands.h"

#include <cstring>
#include <utility>

#include "discovery/ph_host/PacketImpl2.h"
#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {
constexpr int32_t kIpConfig = 3;
constexpr int32_t kConfirm = 4;
}  // namespace

config_IpConfig::config_IpConfig(std::unique_ptr<PacketImpl> protocol)
    : ConfigCmdLeaf(std::move(protocol)) {}

bool config_IpConfig::buildRequest(uint8_t* buffer, uint32_t& length) {
  PacketImpl2* v2 = dynamic_cast<PacketImpl2*>(&proto());
  // Refused before startRequest, so nothing has been written to the buffer.
  if (automaticAddress && !v2) return false;
  if (!startRequest(buffer, length, kIpConfig)) return false;
  PacketImpl& p = proto();
  if (v2) v2->setAutomaticAddress(automaticAddress);
  if (!automaticAddress) {
    p.setIpAddress(ipAddress);
    p.setAddressWord1(addressWord1);
    p.setAddressWord3(addressWord3);
    p.setAddressWord2(addressWord2);
  }
  p.setAddressWord4(addressWord4);
  p.setAddressWord5(addressWord5);
  if (v2) v2->setSecondText(secondText);
  p.setName(name);
  return finishRequest(length);
}

bool config_IpConfig::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (!bindReply(buffer, length) || takeAcknowledge(acknowledged)) return false;
  try {
    // Assigned either way, so a reply without status 1 clears an earlier one; an acknowledge has
    // already returned above and leaves it alone.
    gotStatus1 = replyStatus() == 1;
  } catch (const PacketIfaceNotSupp&) {
    gotStatus1 = false;
  }
  return false;
}

config_Confirm::config_Confirm(std::unique_ptr<PacketImpl> protocol, ConfigCommand& confirmed)
    : ConfigCmdLeaf(std::move(protocol)), request_(proto().packetSize()) {
  // A request of another generation has another size and is not taken.
  uint32_t length = static_cast<uint32_t>(request_.size());
  // Both checks are needed: a 184-byte request does not fit 78 bytes of storage and fails to
  // build, while a 78-byte request builds in 184 bytes and is caught by its length.
  built_ = confirmed.buildRequest(request_.data(), length) && length == request_.size();
  if (built_) {
    // attach converts nothing, so the stored request stays in host order, as buildRequest has to
    // deliver it.
    proto().attach(request_.data());
    proto().setCommand(kConfirm);
  }
}

bool config_Confirm::buildRequest(uint8_t* buffer, uint32_t& length) {
  if (!built_ || !buffer || length < request_.size()) return false;
  // The caller gets a copy, so converting it with toWire leaves the stored request fit for another
  // build.
  std::memcpy(buffer, request_.data(), request_.size());
  length = static_cast<uint32_t>(request_.size());
  return true;
}

bool config_Confirm::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (bindReply(buffer, length)) acknowledged = acknowledgedReply();
  return false;
}

}  // namespace ph_host

/*
 * Implements the steps that the concrete commands share around one owned protocol object. A build
 * runs startRequest, then the command's own field writes, then finishRequest; a reply goes through
 * bindReply before its code or status is read. Both directions bind the same object, so it works
 * on whichever packet was bound last.
 */
#include "discovery/ph_host/ConfigCommand.h"

#include <utility>

#include "discovery/ph_host/PacketImpl2FBRT.h"
#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {
constexpr int32_t kAcknowledge = 8;
}

ConfigCommand::~ConfigCommand() = default;

ConfigCmdLeaf::ConfigCmdLeaf(std::unique_ptr<PacketImpl> protocol)
    : protocol_(std::move(protocol)) {}

PacketImpl2& ConfigCmdLeaf::proto2() const {
  auto* p = dynamic_cast<PacketImpl2*>(protocol_.get());
  if (!p) throw PacketIfaceNotSupp();
  return *p;
}

PacketImpl2FBRT& ConfigCmdLeaf::protoFBRT() const {
  auto* p = dynamic_cast<PacketImpl2FBRT*>(protocol_.get());
  if (!p) throw PacketIfaceNotSupp();
  return *p;
}

bool ConfigCmdLeaf::startRequest(uint8_t* buffer, uint32_t capacity, int32_t code) {
  if (!buffer || capacity < protocol_->packetSize()) return false;
  protocol_->attach(buffer);
  // Initialising zeroes the packet, so it has to come before the command code and any field a
  // command writes afterwards.
  protocol_->initialize();
  protocol_->setCommand(code);
  return true;
}

bool ConfigCmdLeaf::finishRequest(uint32_t& length) const {
  length = protocol_->packetSize();
  return true;
}

bool ConfigCmdLeaf::bindReply(uint8_t* buffer, uint32_t length) {
  if (!buffer || length < protocol_->replySize()) return false;
  protocol_->attach(buffer);
  return true;
}

int32_t ConfigCmdLeaf::replyCode() const {
  int32_t code = 0;
  protocol_->command(code);
  return code;
}

bool ConfigCmdLeaf::acknowledgedReply() const { return replyCode() == kAcknowledge; }

uint32_t ConfigCmdLeaf::replyStatus() const {
  uint32_t status = 0;
  proto2().statusWord(status);
  return status;
}

bool ConfigCmdLeaf::takeAcknowledge(bool& acknowledged) const {
  acknowledged = acknowledgedReply();
  return acknowledged;
}

// An acknowledge returns before the status is looked at, and a version-2 status other than 1
// changes nothing, so in both cases gotStatus1 keeps its earlier value.
void ConfigCmdLeaf::takeAcknowledgeOrStatus1(bool& acknowledged, bool& gotStatus1) const {
  if (takeAcknowledge(acknowledged)) return;
  try {
    if (replyStatus() == 1) gotStatus1 = true;
  } catch (const PacketIfaceNotSupp&) {
    gotStatus1 = false;
  }
}

}  // namespace ph_host

/*
 * Builds the requests of the password-carrying commands and turns their replies into result
 * fields. Each request is started, filled and then finished, in that order, because the packet
 * setters need a buffer to write into. A reply is bound first, then tested for an acknowledge, and
 * only otherwise is its status examined. Each acceptReply returns false, so callers learn the
 * outcome from the fields.
 */
#include "discovery/ph_host/PasswordCommands.h"

#include <utility>

#include "discovery/ph_host/PacketImpl2.h"
#include "discovery/ph_host/PasswordFold.h"
#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {

// Lock and Unlock must keep the codes that v1::ConvertByteOrder tests for, since it leaves the
// password words unswapped for those alone.
constexpr int32_t kLock = 5;
constexpr int32_t kUnlock = 6;
constexpr int32_t kReset = 10;

// The text is treated as plain even if it looks folded. The process-wide key is taken here, so a
// setFoldKey call made before the request is built still counts.
void WritePassword(PacketImpl& p, const std::string& password) {
  uint32_t first = 0, second = 0;
  PasswordFold(password, false).words(first, second);
  p.setPasswordWords(first, second);
}

}  // namespace

config_PasswordLock::config_PasswordLock(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                         std::string password)
    : ConfigCmdLeaf(std::move(protocol)), password(std::move(password)), code_(code) {}

bool config_PasswordLock::buildRequest(uint8_t* buffer, uint32_t& length) {
  if (!startRequest(buffer, length, code_)) return false;
  WritePassword(proto(), password);
  return finishRequest(length);
}

bool config_PasswordLock::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  // A reply that cannot be bound leaves both result fields as they were.
  if (bindReply(buffer, length)) takeAcknowledgeOrStatus1(acknowledged, gotStatus1);
  return false;
}

config_Lock::config_Lock(std::unique_ptr<PacketImpl> protocol, std::string password)
    : config_PasswordLock(std::move(protocol), kLock, std::move(password)) {}

config_Unlock::config_Unlock(std::unique_ptr<PacketImpl> protocol, std::string password)
    : config_PasswordLock(std::move(protocol), kUnlock, std::move(password)) {}

config_Reset::config_Reset(std::unique_ptr<PacketImpl> protocol, std::string password,
                           bool modeFlag)
    : ConfigCmdLeaf(std::move(protocol)), modeFlag(modeFlag), password(std::move(password)) {}

bool config_Reset::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    // Asking for the version-2 interface first means an unsupported packet ends in the catch
    // before startRequest is given the buffer.
    PacketImpl2& p = proto2();
    if (!startRequest(buffer, length, kReset)) return false;
    // The mode goes into address word 4 and the password into words 0 to 3, so neither overwrites
    // the other.
    p.setStatusWord(modeFlag ? 2 : 1);
    // Folding an empty text would still send words made from the marker and seed, so the call is
    // skipped.
    if (!password.empty()) WritePassword(p, password);
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_Reset::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (!bindReply(buffer, length) || takeAcknowledge(acknowledged)) return false;
  try {
    switch (replyStatus()) {
      case 1:
        gotStatus1 = true;
        break;
      case 3:
        // Status 3 counts as done.
        gotStatus3 = true;
        acknowledged = true;
        break;
      case 11:
        noStatus11 = false;
        break;
      default:
        break;
    }
  } catch (const PacketIfaceNotSupp&) {
    // Without a status field, neither status flag may keep a value from an earlier reply.
    gotStatus3 = false;
    gotStatus1 = false;
  }
  return false;
}

config_ShutDown::config_ShutDown(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                 std::string password)
    : ConfigCmdLeaf(std::move(protocol)), code(code), password(std::move(password)) {}

bool config_ShutDown::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    PacketImpl2& p = proto2();
    if (!startRequest(buffer, length, code)) return false;
    if (!password.empty()) WritePassword(p, password);
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_ShutDown::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (!bindReply(buffer, length) || takeAcknowledge(acknowledged)) return false;
  try {
    // Unlike Reset, no status here counts as done: `acknowledged` stays as takeAcknowledge left
    // it.
    const uint32_t status = replyStatus();
    if (status == 1) gotStatus1 = true;
    if (status == 14) noStatus14 = false;
  } catch (const PacketIfaceNotSupp&) {
    gotStatus1 = false;
  }
  return false;
}

}  // namespace ph_host

/*
 * Reads a device's settings into its record and sends the two switches back. Both commands need
 * the FBRT interface of a version-2 protocol object, and both report through their public flags,
 * since acceptReply() returns false on every path. They differ when the interface is lacking: the
 * query's buildRequest() lets the exception out, while the configuration's returns false.
 */
#include "discovery/ph_host/SpCommands.h"

#include <utility>

#include "discovery/ph_host/PacketImpl2FBRT.h"
#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {
constexpr int32_t kSpQuery = 242;
constexpr int32_t kSpConfig = 243;
}  // namespace

config_SpQuery::config_SpQuery(std::unique_ptr<PacketImpl> protocol, DeviceInfoRecord& record)
    : ConfigCmdLeaf(std::move(protocol)), record(&record) {}

bool config_SpQuery::buildRequest(uint8_t* buffer, uint32_t& length) {
  // The result is not needed: the call is there to throw before anything is written.
  protoFBRT();
  return startRequest(buffer, length, kSpQuery) && finishRequest(length);
}

bool config_SpQuery::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  // An unbound reply changes neither `acknowledged` nor the record.
  if (!bindReply(buffer, length)) return false;
  try {
    PacketImpl2FBRT& p = protoFBRT();
    // The record is touched only on an acknowledge, while `p` still reads from the reply's buffer.
    if (takeAcknowledge(acknowledged)) record->updateFromSpQuery(p);
  } catch (const PacketIfaceNotSupp&) {
    acknowledged = false;
  }
  return false;
}

config_SpConfig::config_SpConfig(std::unique_ptr<PacketImpl> protocol)
    : ConfigCmdLeaf(std::move(protocol)) {}

bool config_SpConfig::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (!startRequest(buffer, length, kSpConfig)) return false;
    // The switches are read at this moment, so changes made after construction count until the
    // request is built.
    p.setBit0(switch0);
    p.setBit1(switch1);
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_SpConfig::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (!bindReply(buffer, length)) return false;
  try {
    protoFBRT();
    takeAcknowledgeOrStatus1(acknowledged, gotStatus1);
  } catch (const PacketIfaceNotSupp&) {
    acknowledged = false;
    gotStatus1 = false;
  }
  return false;
}

}  // namespace ph_host

/*
 * Sends a path or a disk parameter in a version-2 packet and keeps the device's answer. Each build
 * first asks for the version-2 interface, then lets startRequest bind and clear the buffer, and
 * only then writes its fields. The two path commands turn a missing interface into a failed build,
 * whereas config_FormatDisk lets the exception reach the caller.
 */
#include "discovery/ph_host/FileCommands.h"

#include <utility>

#include "discovery/ph_host/PacketImpl2FBRT.h"
#include "discovery/ph_host/ProtocolErrors.h"

namespace ph_host {

namespace {

constexpr int32_t kChmod = 240;
constexpr int32_t kMainExe = 241;
constexpr int32_t kFormatDisk = 254;

}  // namespace

config_Chmod::config_Chmod(std::unique_ptr<PacketImpl> protocol, std::string path, bool modeFlag)
    : ConfigCmdLeaf(std::move(protocol)), path(std::move(path)), modeFlag(modeFlag) {}

bool config_Chmod::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    PacketImpl2FBRT& p = protoFBRT();
    // A path of 95 characters passes and one of 96 fails, with length left at the caller's
    // capacity.
    if (!startRequest(buffer, length, kChmod) || path.size() > kMaxPathLength) return false;
    p.setLongText(path);
    p.setStatusWord(modeFlag ? 2 : 1);
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_Chmod::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  if (bindReply(buffer, length)) acknowledged = acknowledgedReply();
  return false;
}

config_MainExe::config_MainExe(std::unique_ptr<PacketImpl> protocol, std::string path)
    : ConfigCmdLeaf(std::move(protocol)), path(std::move(path)) {}

bool config_MainExe::buildRequest(uint8_t* buffer, uint32_t& length) {
  try {
    PacketImpl2FBRT& p = protoFBRT();
    if (!startRequest(buffer, length, kMainExe) || path.size() > kMaxPathLength) return false;
    p.setLongText(path);
    return finishRequest(length);
  } catch (const PacketIfaceNotSupp&) {
    return false;
  }
}

bool config_MainExe::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  // A reply too short to bind leaves result alone, so a 2 can mean either that no usable reply has
  // come yet or that the device did not acknowledge.
  if (bindReply(buffer, length)) result = acknowledgedReply() ? 0 : 2;
  return false;
}

config_FormatDisk::config_FormatDisk(std::unique_ptr<PacketImpl> protocol, uint32_t parameter)
    : ConfigCmdLeaf(std::move(protocol)), parameter(parameter) {}

bool config_FormatDisk::buildRequest(uint8_t* buffer, uint32_t& length) {
  PacketImpl2FBRT& p = protoFBRT();
  if (!startRequest(buffer, length, kFormatDisk)) return false;
  p.setParamWord(parameter);
  return finishRequest(length);
}

bool config_FormatDisk::acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in*) {
  // Checked ahead of the length, so a version-1 object throws even for a reply that would
  // otherwise be ignored.
  PacketImpl2FBRT& p = protoFBRT();
  // The status lies near the end of the packet: a shorter reply is ignored.
  if (!bindReply(buffer, length)) return false;
  // After an acknowledge the status is not read, and formatStatus keeps its earlier value.
  if (!takeAcknowledge(acknowledged)) p.statusWord(formatStatus);
  return false;
}

}  // namespace ph_host

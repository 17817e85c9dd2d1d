/*
 * Carries service calls to the process-wide link object, converting between Thrift's signed fields
 * and the link's narrower or unsigned types. Where the link writes through pointers, a method
 * passes locals of the link's own types and copies them into the result afterwards. Buffers live
 * on the stack of the call, so simultaneous calls share no working memory here. Two operations
 * bypass the link: pingServer answers a constant, and CANSessionMux_reserveCAN asks the CAN
 * session owner.
 */
#include "netcomm/rpc/NetCommRPCHandler.h"

#include <algorithm>
#include <cstring>

#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/rpc/CANSessionOwner.h"
#include "netcomm/rpc/RPCArgumentConversion.h"
#include "netcomm/rpc/RPCPeerCredentials.h"

using nRPCArguments::LowByte;
using nRPCArguments::LowHalf;
using nRPCArguments::NarrowToFloat;

namespace {

NetworkCommunication& Link() { return *NetworkCommunication::getInstance(); }

constexpr size_t kFileNameCapacity = 128;
// checkEvent returns the events fired within this many milliseconds.
constexpr int32_t kCheckEventMaxAgeMs = 100;
// getLatestUDPControlPacket passes the link no capacity, so its buffer has to be as large as the
// largest datagram the link handles.
constexpr size_t kMaxControlPacket = NetworkCommunication::kMaxDatagram;
// A count and at most 255 values: every 8-bit maximum fits.
constexpr size_t kMaxJoystickValues = 255;

// Text up to its NUL, never past `capacity` bytes.
std::string TextOf(const char* buffer, size_t capacity) {
  return std::string(buffer, ::strnlen(buffer, capacity));
}

// The joystick axes and POVs reply: the count, then the values, each 16-bit little-endian as on the
// controller. `values[0]` is the count the link wrote; it never exceeds the maximum it was given,
// and is cut to it should a decoder ever say more.
std::string PackJoystickValues(const int16_t* values, uint8_t max) {
  // The mask keeps the low 8 bits of the count slot before the cut: a slot of 3 with max 2 gives
  // 2.
  const uint8_t count = std::min<uint8_t>(static_cast<uint8_t>(values[0] & 0xFF), max);
  // One 16-bit slot for the count plus one for each value. For values {2, 100, -1} and max 6 the
  // reply is 6 bytes: 02 00 64 00 FF FF. A count of 0 still gives two zero bytes, not an empty
  // string.
  std::string data((count + 1u) * 2u, '\0');
  auto* out = reinterpret_cast<uint8_t*>(&data[0]);
  nByteOrder::StoreLE16(out, count);
  for (uint8_t i = 1; i <= count; ++i)
    nByteOrder::StoreLE16(out + 2 * i, static_cast<uint16_t>(values[i]));
  return data;
}

// Joystick axes or POVs of joystick `joystickNum`: at most the low 8 bits of `max` values.
using JoystickValueReader = int32_t (NetworkCommunication::*)(uint8_t, int16_t*, uint8_t);
// Axes and POVs differ just in the link method called, so the caller passes that method as a
// member pointer. Its return value is dropped, since the reply has no field for it.
std::string ReadJoystickValues(JoystickValueReader read, int32_t joystickNum, int32_t max) {
  // The extra slot is for the count in front of the values. Zeroing matters: if the link writes
  // nothing, the count reads as 0 instead of stack contents.
  int16_t values[kMaxJoystickValues + 1] = {};
  // The same reduced maximum must go to the link and to the packing, as it bounds both what is
  // written and what is read. A max of 300 becomes 44.
  const uint8_t maxCount = LowByte(max);
  (Link().*read)(LowByte(joystickNum), values, maxCount);
  return PackJoystickValues(values, maxCount);
}

}  // namespace

bool NetCommRPCHandler::setEvent(const QMTNetComm_Event& e) {
  Link().setEvent(e);
  return true;
}

void NetCommRPCHandler::checkEvent(std::vector<QMTNetComm_Event>& result) {
  Link().checkEvent(result, kCheckEventMaxAgeMs);
}

void NetCommRPCHandler::getFPGAHardwareVersion(FPGAVersion& result) {
  int16_t version = 0;
  int32_t revision = 0;
  Link().getFPGAHardwareVersion(&version, &revision);
  result.version = version;
  result.reversion = revision;
}

void NetCommRPCHandler::getFPGAFileName(std::string& result) {
  // Zeroed so that a link that writes nothing leaves a NUL in front, which TextOf turns into an
  // empty string.
  char name[kFileNameCapacity] = {};
  Link().getFPGAFileName(name, sizeof name);
  result = TextOf(name, sizeof name);
}

int32_t NetCommRPCHandler::getTargetClass() { return Link().getTargetClass(); }

void NetCommRPCHandler::getPDPType(PDPType& result) {
  uint8_t type = 0;
  result.status = Link().getPDPType(&type);
  result.pdpType = type;
}

int32_t NetCommRPCHandler::getCommProtocolVersion() { return Link().getCommProtocolVersion(); }

void NetCommRPCHandler::getLatestUDPControlPacket(std::string& result) {
  uint8_t packet[kMaxControlPacket];
  int32_t length = 0;
  Link().getLatestUDPControlPacket(packet, &length);
  // The order matters: a negative length is raised to 0 while still signed. Converted to size_t
  // first, -1 would become a huge number, min would cut it to the whole buffer, and uninitialised
  // bytes would go out.
  const size_t n =
      std::min<size_t>(static_cast<size_t>(std::max<int32_t>(length, 0)), sizeof packet);
  result.assign(reinterpret_cast<const char*>(packet), n);
}

int32_t NetCommRPCHandler::setStatusData(double battery, int8_t dsDigitalOut, int8_t updateNumber,
                                         const std::string& userDataHigh,
                                         int32_t userDataHighLength, const std::string& userDataLow,
                                         int32_t userDataLowLength, int32_t wait_ms) {
  // The binaries go as pointer and length because they may contain NUL bytes, and ReceivedLength
  // holds each claimed length against the string that came with it. The two int8_t fields are
  // really unsigned bytes: a sent 200 arrives as -56, and LowByte restores 200.
  return Link().setStatusData(
      NarrowToFloat(battery), LowByte(dsDigitalOut), LowByte(updateNumber), userDataHigh.data(),
      nRPCArguments::ReceivedLength(userDataHighLength, userDataHigh), userDataLow.data(),
      nRPCArguments::ReceivedLength(userDataLowLength, userDataLow), wait_ms);
}

int32_t NetCommRPCHandler::setErrorData(const std::string& error, int32_t errorsLength,
                                        int32_t wait_ms) {
  return Link().setErrorData(error.data(), nRPCArguments::ReceivedLength(errorsLength, error),
                             wait_ms);
}

int32_t NetCommRPCHandler::sendConsoleLine(const std::string& line) {
  return Link().sendConsoleLine(line);
}

int32_t NetCommRPCHandler::sendError(bool isError, int32_t errorCode, bool fbCode,
                                     const std::string& details, const std::string& location,
                                     const std::string& callStack) {
  return Link().sendError(isError, errorCode, fbCode, details, location, callStack);
}

void NetCommRPCHandler::getControlWord(ControlWord& result) {
  int32_t word = 0;
  result.status = Link().getControlWord(&word);
  result.controlWord = word;
}

bool NetCommRPCHandler::getWatchdogActive() { return Link().getWatchdogActive(); }

void NetCommRPCHandler::getAllianceStation(AllianceStation& result) {
  int32_t station = 0;
  result.status = Link().getAllianceStation(&station);
  result.allianceStation = station;
}

void NetCommRPCHandler::getMatchInfo(MatchInfo& result) {
  // No capacity goes to the link with this array, so its size must stay the link's own
  // kNameCapacity.
  char eventName[NetworkCommunication::kNameCapacity] = {};
  int32_t matchType = 0;
  uint16_t matchNumber = 0;
  uint8_t replayNumber = 0;
  std::vector<uint8_t> gameData;
  result.status = Link().getMatchInfo(eventName, &matchType, &matchNumber, &replayNumber, gameData);
  result.eventName = TextOf(eventName, sizeof eventName);
  result.matchType = static_cast<int8_t>(LowByte(matchType));
  // Thrift has no unsigned integers, so the bits are kept and the sign may change: match number
  // 40000 goes out as -25536, and a client gets it back by casting to uint16_t. The replay number
  // works the same way in 8 bits.
  result.matchNumber = static_cast<int16_t>(matchNumber);
  result.replayNumber = static_cast<int8_t>(replayNumber);
  // Copied by range, so zero bytes inside the game data survive; TextOf would stop at the first
  // one.
  result.gameSpecificMessage.assign(gameData.begin(), gameData.end());
}

void NetCommRPCHandler::getMatchTime(MatchTime& result) {
  // Preset to the value that stands for no match time, so it goes out if the link leaves it
  // untouched.
  float seconds = -1.0f;
  result.status = Link().getMatchTime(&seconds);
  result.matchTime = seconds;
}

void NetCommRPCHandler::getJoystickAxes(JoystickAxes& result, int32_t joystickNum,
                                        int32_t maxAxes) {
  result.data = ReadJoystickValues(&NetworkCommunication::getJoystickAxes, joystickNum, maxAxes);
}

void NetCommRPCHandler::getJoystickButtons(JoystickButtons& result, int32_t joystickNum) {
  uint32_t buttons = 0;
  uint8_t count = 0;
  Link().getJoystickButtons(LowByte(joystickNum), &buttons, &count);
  // Keeps the 32 bits as they are; a mask with bit 31 set goes out as a negative number.
  result.buttons = static_cast<int32_t>(buttons);
  result.count = count;
}

void NetCommRPCHandler::getJoystickPOVs(JoystickPOVs& result, int32_t joystickNum,
                                        int32_t maxPOVs) {
  result.data = ReadJoystickValues(&NetworkCommunication::getJoystickPOVs, joystickNum, maxPOVs);
}

int32_t NetCommRPCHandler::setJoystickOutputs(int32_t joystickNum, int32_t hidOutputs,
                                              int32_t leftRumble, int32_t rightRumble) {
  // The cast reverses the signed transport of the output mask: -1 becomes 0xFFFFFFFF, with no bit
  // lost.
  return Link().setJoystickOutputs(LowByte(joystickNum), static_cast<uint32_t>(hidOutputs),
                                   LowHalf(leftRumble), LowHalf(rightRumble));
}

void NetCommRPCHandler::getJoystickDesc(JoystickDesc& result, int32_t joystickNum,
                                        int32_t maxAxes) {
  uint8_t isXbox = 0, type = 0, buttonCount = 0, povCount = 0;
  char name[NetworkCommunication::kNameCapacity] = {};
  // Large enough for whatever LowByte(maxAxes) yields, since that value tells the link how much
  // room there is.
  uint8_t axisTypes[kMaxJoystickValues] = {};
  // In: room in axisTypes; out: the joystick's real axis count.
  uint8_t axisCount = LowByte(maxAxes);
  // Kept apart because the link overwrites axisCount. A negative maxAxes gives room 0, although
  // its low byte, 255 for -1, still goes to the link.
  const uint8_t room = maxAxes < 0 ? 0 : axisCount;
  result.status = Link().getJoystickDesc(LowByte(joystickNum), &isXbox, &type, name, &axisCount,
                                         axisTypes, &buttonCount, &povCount);
  result.isXBox = isXbox;
  result.type = type;
  result.name = TextOf(name, sizeof name);
  result.axisCount = axisCount;
  // Takes the smaller of the room offered and the real count. With maxAxes 4 and a joystick of 6
  // axes, axisCount says 6 and axisTypes holds 4 bytes; with 2 axes it holds 2.
  result.axisTypes.assign(reinterpret_cast<const char*>(axisTypes), std::min(room, axisCount));
  result.buttonCount = buttonCount;
  result.povCount = povCount;
}

// These six pass no argument and no result, so the choice of link method is the whole message; a
// mix-up between them would still compile.
void NetCommRPCHandler::observeUserProgramReserve() { Link().observeUserProgramReserve(); }
void NetCommRPCHandler::observeUserProgramStarting() { Link().observeUserProgramStarting(); }
void NetCommRPCHandler::observeUserProgramDisabled() { Link().observeUserProgramDisabled(); }
void NetCommRPCHandler::observeUserProgramAutonomous() { Link().observeUserProgramAutonomous(); }
void NetCommRPCHandler::observeUserProgramTeleop() { Link().observeUserProgramTeleop(); }
void NetCommRPCHandler::observeUserProgramTest() { Link().observeUserProgramTest(); }

void NetCommRPCHandler::nUsageReporting_report(int8_t resource, int8_t instanceNumber,
                                               int8_t context, const std::string& feature) {
  // The resource has a conversion of its own, while instance and context are read as unsigned
  // bytes, -1 becoming 255. The feature goes as a C string without a length, so text after an
  // embedded NUL is lost.
  Link().reportUsage(nRPCArguments::SignedResource(resource), LowByte(instanceNumber),
                     LowByte(context), feature.c_str());
}

void NetCommRPCHandler::userProgramPing() { Link().userProgramPing(); }

// Neither creates nor asks the link, so an answer shows that the service is running and says
// nothing about the driver station.
int32_t NetCommRPCHandler::pingServer() { return kPingServerAnswer; }

bool NetCommRPCHandler::CANSessionMux_reserveCAN(int32_t pid) {
  const std::optional<RPCPeerCredentials> peer = CurrentRPCPeer();
  // The argument is the pid the client claims; the peer's pid comes from the credentials of its
  // connection. Reserve gets both to compare, or nullopt when there are no credentials. The
  // optional is spelled out because a pid_t and nullopt have no common type for the conditional.
  return CANSessionOwner::Instance().Reserve(pid,
                                             peer ? std::optional<pid_t>(peer->pid) : std::nullopt);
}

void NetCommRPCHandler::CANSessionMux_setCANStats(const CANSetStatsData& canStats) {
  // The two 32-bit counts keep their bits as unsigned values, while the error counts are reduced
  // to 8 bits, so 300 would arrive as 44.
  Link().setCANStats(NarrowToFloat(canStats.percentBusUtilization),
                     static_cast<uint32_t>(canStats.busOffCount),
                     static_cast<uint32_t>(canStats.txFullCount),
                     LowByte(canStats.receiveErrorCount), LowByte(canStats.transmitErrorCount));
}

// The link bounds both blocks to the bytes received (a size past them is cut, an energy block
// shorter than 8 bytes is ignored).
void NetCommRPCHandler::CANSessionMux_setPDPStatus(int8_t devid, const std::string& pdpStatus,
                                                   int8_t size) {
  // A block of 200 bytes has its size sent as -56; LowByte makes it 200 again before the link
  // compares it with the bytes received.
  Link().setPDPStatus(LowByte(devid), pdpStatus, LowByte(size));
}

void NetCommRPCHandler::CANSessionMux_setPDPEnergy(int8_t devid, const std::string& pdpEnergy) {
  // The whole string is passed, not a bare pointer, so that the link can see how many bytes came.
  Link().setPDPEnergy(LowByte(devid), pdpEnergy);
}

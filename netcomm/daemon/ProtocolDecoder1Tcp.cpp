// ProtocolDecoder1's TCP side.
//
// The stream connections on the primary and secondary ports are not part of this build yet. Until
// they are, the decoder behaves as one whose connections never had a client: nothing is read, no
// descriptor or match information is stored, and every send answers as it does without a client.
// The UDP side calls into this file only through readTcpMessages, discardSecondaryInput and
// resetTcpTimeBase.
#include "ProtocolDecoder1.h"

bool ProtocolDecoder1::isTcpConnected() { return false; }

void ProtocolDecoder1::setEventCallback(EventCallback callback) { eventCallback_.store(callback); }

void ProtocolDecoder1::readTcpMessages() {}

void ProtocolDecoder1::discardSecondaryInput() {}

void ProtocolDecoder1::resetTcpTimeBase() {}

void ProtocolDecoder1::getMatchInfo(std::string& eventName, int32_t* matchType,
                                    uint16_t* matchNumber, uint8_t* replayNumber) {
  eventName.clear();
  if (matchType != nullptr) *matchType = 0;
  if (matchNumber != nullptr) *matchNumber = 0;
  if (replayNumber != nullptr) *replayNumber = 0;
}

std::vector<uint8_t> ProtocolDecoder1::getGameSpecificData() { return {}; }

bool ProtocolDecoder1::getJoystickDesc(uint8_t /*joystick*/, uint8_t* isXbox, uint8_t* type,
                                       char* name, uint8_t* axisCount, uint8_t* /*axisTypes*/,
                                       uint8_t* buttonCount, uint8_t* povCount) {
  if (isXbox != nullptr) *isXbox = 0;
  if (type != nullptr) *type = 0;
  if (name != nullptr) name[0] = '\0';
  if (axisCount != nullptr) *axisCount = 0;
  if (buttonCount != nullptr) *buttonCount = 0;
  if (povCount != nullptr) *povCount = 0;
  return false;
}

// Results without a client on the primary port.
int32_t ProtocolDecoder1::setErrorData(const char* /*data*/, int32_t /*length*/) { return 1; }

int32_t ProtocolDecoder1::sendUsage(uint32_t /*driverStationAddress*/, uint16_t /*teamNumber*/,
                                    const char* /*text*/, uint32_t /*length*/) {
  return 0;
}

int32_t ProtocolDecoder1::setDisableCount(uint16_t /*watchdogExpirations*/,
                                          uint16_t /*inputPowerFaults*/) {
  return 0;
}

int32_t ProtocolDecoder1::setUserRailFaultCount(uint16_t /*faults6V*/, uint16_t /*faults5V*/,
                                                uint16_t /*faults3V3*/) {
  return 0;
}

int32_t ProtocolDecoder1::setUserRailFaultDelta(uint16_t /*first*/, uint8_t /*second*/,
                                                uint8_t /*third*/, uint8_t /*fourth*/) {
  return -1;
}

int32_t ProtocolDecoder1::setVersion(uint32_t /*deviceId*/, const std::string& /*name*/,
                                     const std::string& /*version*/) {
  return 0;
}

int32_t ProtocolDecoder1::sendConsoleLine(double /*timestamp*/, uint16_t /*sequence*/,
                                          const std::string& /*line*/) {
  return 1;
}

int32_t ProtocolDecoder1::sendError(double /*timestamp*/, uint16_t /*sequence*/,
                                    uint8_t /*isError*/, int32_t /*errorCode*/, bool /*fbCode*/,
                                    const std::string& /*details*/,
                                    const std::string& /*location*/,
                                    const std::string& /*callStack*/) {
  return 1;
}

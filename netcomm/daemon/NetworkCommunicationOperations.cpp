// Placeholder: every operation answers as without a decoder.
#include "NetworkCommunication.h"

namespace {
// Queries return this code even when they have filled in neutral values, so a caller must go by
// the result and not by the outputs.
constexpr int32_t kNoData = -44018;
}  // namespace

// The station is not written, so the caller's variable keeps its former value.
int32_t NetworkCommunication::getAllianceStation(int32_t* /*station*/) { return kNoData; }

int32_t NetworkCommunication::getMatchTime(float* seconds) {
  // Negative, so it can't be mistaken for a clock that has run down to 0.
  if (seconds != nullptr) *seconds = -1.0f;
  return kNoData;
}

int32_t NetworkCommunication::getJoystickAxes(uint8_t /*joystick*/, int16_t* axes,
                                              uint8_t /*maxCount*/) {
  // Only element 0 is written, whatever maxCount says, so a non-null array needs room for at least
  // one value.
  if (axes != nullptr) axes[0] = 0;
  return kNoData;
}

int32_t NetworkCommunication::getJoystickButtons(uint8_t /*joystick*/, uint32_t* /*buttons*/,
                                                 uint8_t* count) {
  // The button bits stay untouched; the count of 0 tells that none of them are valid.
  if (count != nullptr) *count = 0;
  return kNoData;
}

int32_t NetworkCommunication::getJoystickPOVs(uint8_t /*joystick*/, int16_t* povs,
                                              uint8_t /*maxCount*/) {
  // As with the axes, elements after the first keep what the caller had there.
  if (povs != nullptr) povs[0] = 0;
  return kNoData;
}

int32_t NetworkCommunication::setJoystickOutputs(uint8_t /*joystick*/, uint32_t /*outputs*/,
                                                 uint16_t /*leftRumble*/,
                                                 uint16_t /*rightRumble*/) {
  return kNoData;
}

int32_t NetworkCommunication::getJoystickDesc(uint8_t /*joystick*/, uint8_t* isXbox, uint8_t* type,
                                              char* name, uint8_t* axisCount,
                                              uint8_t* /*axisTypes*/, uint8_t* buttonCount,
                                              uint8_t* povCount) {
  // Each of these outputs is optional. The axis types are left alone, and an axis count of 0 means
  // there are none to read.
  for (uint8_t* p : {isXbox, type, axisCount, buttonCount, povCount}) {
    if (p != nullptr) *p = 0;
  }
  if (name != nullptr) name[0] = '\0';
  return kNoData;
}

int32_t NetworkCommunication::getPDPType(uint8_t* type) {
  if (type != nullptr) *type = 0;
  return kNoData;
}

// No output is changed, and gameData is not cleared either, so a reused vector still holds its old
// contents.
int32_t NetworkCommunication::getMatchInfo(char* /*eventName*/, int32_t* /*matchType*/,
                                           uint16_t* /*matchNumber*/, uint8_t* /*replayNumber*/,
                                           std::vector<uint8_t>& /*gameData*/) {
  return kNoData;
}

// Nothing is returned and length is not written, so a caller sees only the length it set
// beforehand.
void NetworkCommunication::getLatestUDPControlPacket(void* /*buffer*/, int32_t* /*length*/) {}

int32_t NetworkCommunication::setErrorData(const char* /*data*/, int32_t /*length*/,
                                           int32_t /*waitMs*/) {
  // The same 1 that flushMessageQueues gives without a decoder; the data is not kept.
  return 1;
}

void NetworkCommunication::setCANStats(float /*busUtilization*/, uint32_t /*busOffCount*/,
                                       uint32_t /*txFullCount*/, uint8_t /*receiveErrorCount*/,
                                       uint8_t /*transmitErrorCount*/) {}

void NetworkCommunication::setPDPStatus(uint8_t /*devid*/, const std::string& /*data*/,
                                        uint8_t /*size*/) {}

void NetworkCommunication::setPDPEnergy(uint8_t /*devid*/, const std::string& /*data*/) {}

int32_t NetworkCommunication::setStatusData(float /*battery*/, uint8_t /*dsDigitalOut*/,
                                            uint8_t /*updateNumber*/,
                                            const char* /*userDataHigh*/,
                                            int32_t /*userDataHighLength*/,
                                            const char* /*userDataLow*/,
                                            int32_t /*userDataLowLength*/, int32_t /*waitMs*/) {
  // Only a negative FPGA status is passed on: -3 returns -3, while 5 returns 0.
  return fpgaStatus_ < 0 ? static_cast<int32_t>(fpgaStatus_) : 0;
}

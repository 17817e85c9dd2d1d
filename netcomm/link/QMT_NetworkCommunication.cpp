// The flat functions: each gets the process-wide link object and forwards one call. Outputs go into
// caller buffers no further than their stated sizes.
#include "netcomm/link/QMT_NetworkCommunication.h"

#include <cstring>
#include <string>

#include "netcomm/link/Version.h"
#include "netcomm/link/NetworkCommunication.h"

namespace {

// Room of the buffer QMT_NetworkCommunication_getFPGAFileName writes into.
constexpr size_t kFPGAFileNameCapacity = 128;

// The public header states the size as its own constant, so callers can size name buffers without
// the link's class. If only one of the two numbers is changed, the build stops here instead of the
// link writing past a caller's buffer.
static_assert(kQMTNetCommNameCapacity == NetworkCommunication::kNameCapacity,
              "the flat interface states the link's name capacity");

// Asked anew on each call; no pointer to the link is kept in these functions.
NetworkCommunication* Link() { return NetworkCommunication::getInstance(); }

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
// The text ends at its first NUL.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

void QMT_NetworkCommunication_getVersionString(char* buffer) {
  // The + 1 takes the terminating NUL along. The function is told no buffer size, so a longer
  // kDaemonVersion needs more room in every caller.
  if (buffer != nullptr) std::memcpy(buffer, kDaemonVersion, std::strlen(kDaemonVersion) + 1);
}

void QMT_NetworkCommunication_getFPGAHardwareVersion(int16_t* version, int32_t* revision) {
  Link()->getFPGAHardwareVersion(version, revision);
}

void QMT_NetworkCommunication_getFPGAFileName(char* buffer) {
  // The null test comes first, so a null buffer returns without fetching or creating the link.
  if (buffer != nullptr) Link()->getFPGAFileName(buffer, kFPGAFileNameCapacity);
}

int32_t QMT_NetworkCommunication_observeUserProgramStarting() {
  return Link()->observeUserProgramStarting();
}

void QMT_NetworkCommunication_observeUserProgramDisabled() { Link()->observeUserProgramDisabled(); }

void QMT_NetworkCommunication_observeUserProgramAutonomous() {
  Link()->observeUserProgramAutonomous();
}

void QMT_NetworkCommunication_observeUserProgramTeleop() { Link()->observeUserProgramTeleop(); }

void QMT_NetworkCommunication_observeUserProgramTest() { Link()->observeUserProgramTest(); }

void QMT_NetworkCommunication_userProgramPing() { Link()->userProgramPing(); }

int32_t QMT_NetworkCommunication_getControlWord(int32_t* word) {
  // *word is input as well as output: the link replaces the low six bits and keeps the rest, so
  // callers must initialise it. For example, 0x140 becomes 0x161 when only enabled (0x01) and
  // driver station attached (0x20) are set. A null word also returns 0.
  return Link()->getControlWord(word);
}

int32_t QMT_NetworkCommunication_getWatchdogActive() { return Link()->getWatchdogActive() ? 1 : 0; }

int32_t QMT_NetworkCommunication_getAllianceStation(int32_t* station) {
  return Link()->getAllianceStation(station);
}

int32_t QMT_NetworkCommunication_getMatchTime(float* seconds) {
  return Link()->getMatchTime(seconds);
}

int32_t QMT_NetworkCommunication_getMatchInfo(char* eventName, int32_t* matchType,
                                              int16_t* matchNumber, uint8_t* replayNumber,
                                              void* gameData, uint16_t* gameDataLength) {
  std::vector<uint8_t> data;
  // The link's number is unsigned while this interface has a signed one, hence the local. A caller
  // that passes null for matchNumber has that null passed on.
  uint16_t number = 0;
  const int32_t status = Link()->getMatchInfo(
      eventName, matchType, matchNumber != nullptr ? &number : nullptr, replayNumber, data);
  // On failure the caller's number stays as it was. A number above 32767 comes out negative: 40000
  // arrives as -25536.
  if (matchNumber != nullptr && status == 0) *matchNumber = static_cast<int16_t>(number);
  // Without a length there is no known room, so gameData is left alone even when it is not null.
  if (gameDataLength == nullptr) return status;
  // Game data arrives in one TCP message, so it always fits the 16-bit length.
  const uint16_t n = static_cast<uint16_t>(data.size());
  // A null gameData makes this a size query: only the length is stored. The room is still compared
  // on the following call, since the data may have grown in between.
  if (gameData != nullptr) {
    // With room for 10 bytes and 25 bytes of data, the length becomes 25 and gameData stays
    // untouched.
    if (*gameDataLength < n) {
      *gameDataLength = n;
      // The status does not tell of the missing room; callers notice it by comparing the returned
      // length with the room they gave.
      return status;
    }
    // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
    if (n > 0) std::memcpy(gameData, data.data(), n);
  }
  *gameDataLength = n;
  return status;
}

int32_t QMT_NetworkCommunication_getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxAxes) {
  return Link()->getJoystickAxes(joystick, axes, maxAxes);
}

int32_t QMT_NetworkCommunication_getJoystickButtons(uint8_t joystick, uint32_t* buttons,
                                                    uint8_t* count) {
  return Link()->getJoystickButtons(joystick, buttons, count);
}

int32_t QMT_NetworkCommunication_getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxPOVs) {
  return Link()->getJoystickPOVs(joystick, povs, maxPOVs);
}

int32_t QMT_NetworkCommunication_setJoystickOutputs(uint8_t joystick, uint32_t hidOutputs,
                                                    uint16_t leftRumble, uint16_t rightRumble) {
  return Link()->setJoystickOutputs(joystick, hidOutputs, leftRumble, rightRumble);
}

int32_t QMT_NetworkCommunication_getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                                                 char* name, uint8_t* axisCount, uint8_t* axisTypes,
                                                 uint8_t* buttonCount, uint8_t* povCount) {
  return Link()->getJoystickDesc(joystick, isXbox, type, name, axisCount, axisTypes, buttonCount,
                                 povCount);
}

int32_t QMT_NetworkCommunication_getPDPType(uint8_t* type) { return Link()->getPDPType(type); }

uint32_t QMT_NetworkCommunication_getNewTcpRecvMask() {
  // Called only for its side effect, creating the link if needed; the result is dropped.
  Link();
  return 0;
}

void setNewDataSem(uint32_t handle) { Link()->setNewDataSem(handle); }

void QMT_NetworkCommunication_setNewTcpDataSem(uint32_t handle) {
  Link()->setNewTcpDataSem(handle);
}

int32_t setNewDataOccurRef(int32_t reference) {
  Link()->setNewDataOccurRef(reference);
  // A fixed 0, not an answer from the link, so it says nothing about whether a decoder exists.
  return 0;
}

int32_t QMT_NetworkCommunication_setNewTcpDataOccurRef(int32_t reference) {
  Link()->setNewTcpDataOccurRef(reference);
  return 0;
}

int32_t setStatusData(float battery, uint8_t dsDigitalOut, uint8_t updateNumber,
                      const char* userDataHigh, int32_t userDataHighLength, const char* userDataLow,
                      int32_t userDataLowLength, int32_t waitMs) {
  return Link()->setStatusData(battery, dsDigitalOut, updateNumber, userDataHigh,
                               userDataHighLength, userDataLow, userDataLowLength, waitMs);
}

int32_t setErrorData(const char* data, int32_t length, int32_t waitMs) {
  // Pointer and length go on as given, null included, unlike the texts of sendError.
  return Link()->setErrorData(data, length, waitMs);
}

int32_t QMT_NetworkCommunication_sendConsoleLine(const char* line) {
  return Link()->sendConsoleLine(Text(line));
}

int32_t QMT_NetworkCommunication_sendError(int32_t isError, int32_t errorCode, int32_t isFBCode,
                                           const char* details, const char* location,
                                           const char* callStack) {
  // The three strings are temporaries that live until sendError returns.
  return Link()->sendError(isError != 0, errorCode, isFBCode != 0, Text(details), Text(location),
                           Text(callStack));
}

void QMT_NetworkCommunication_setEvent(const QMTNetComm_Event* event) {
  // Fetched before the null test, so even a call with a null event creates the link.
  NetworkCommunication* link = Link();
  if (event != nullptr) link->setEvent(*event);
}

void QMT_NetworkCommunication_checkEvent(std::vector<QMTNetComm_Event>* result, int32_t maxAgeMs) {
  NetworkCommunication* link = Link();
  if (result != nullptr) link->checkEvent(*result, maxAgeMs);
}

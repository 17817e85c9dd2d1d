// The library's exports: each takes the process-wide link object (creating it when the export needs
// one) for the length of the call and forwards to it. Nothing thrown leaves an export: a failure
// answers as if there were no object or no decoder.
#include "netcomm/desktop/QMT_NetworkCommunication.h"

#include <cstring>
#include <string>
#include <vector>

#include "fbglue/RuntimeFunctions.h"
#include "netcomm/desktop/ProcessLink.h"
#include "netcomm/desktop/UsageReporting.h"

namespace {

constexpr char kVersion[] = "23.1.0f8";
// sizeof counts the terminating NUL: eight characters and the NUL make 9, the number of bytes
// getVersionString copies.
static_assert(sizeof kVersion == kQMTNetCommVersionBytes, "the header states the version's size");
static_assert(kQMTNetCommNameCapacity == NetworkCommunication::kNameCapacity,
              "the header states the link's name capacity");
static_assert(kQMTNetCommNoDecoder == NetworkCommunication::kNoDecoder,
              "one status for no decoder");

// The product's settings; occurrences go to the environment's Occur through the glue.
const NetworkCommunication::Settings& ModuleSettings() {
  // Built once, on the first call, even when several threads arrive together; later calls share
  // the same constant object.
  static const NetworkCommunication::Settings settings = [] {
    NetworkCommunication::Settings s;
    s.occur = Occur;
    return s;
  }();
  return settings;
}

// Runs f on the object, created when absent; `failed` when that is impossible or f throws.
template <class F, class R>
R WithLink(F f, R failed) {
  // Creation and the call both sit inside the try. When f throws, unwinding destroys the LinkUse
  // before the handler returns, so the use is given back and a waiting Destroy is not held up. R
  // comes from both f's parameter list position and `failed`, so `failed` fixes the result type
  // f's value is converted to.
  try {
    LinkUse link = ProcessLink::Use(&ModuleSettings());
    if (!link) return failed;
    return f(link.get());
  } catch (...) {
    return failed;
  }
}

// For calls without a result: f is wrapped to return a dummy 0 and passed to the two-argument
// form, so a failure is silently dropped and the caller cannot tell it from success.
template <class F>
void WithLink(F f) {
  WithLink(
      [&](NetworkCommunication* link) {
        f(link);
        return 0;
      },
      0);
}

// Constructing a std::string from a null pointer is undefined, so null is turned into an empty
// string here.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Keeps bits 0-7 only, so values outside 0-255 wrap: 258 becomes 2 and -1 becomes 255.
uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

FB_EXPORT int32_t QMT_NetworkCommunication_Reserve() {
  // The body is empty because taking the link is what creates the object; the use ends at once.
  // The result is 0 even when creation failed.
  WithLink([](NetworkCommunication*) {});
  return 0;
}

FB_EXPORT int32_t QMT_NetworkCommunication_observeUserProgramStarting() {
  return QMT_NetworkCommunication_Reserve();
}

// Does not go through WithLink: that would create an object just to destroy it, and would hold a
// use while Destroy waits for the uses to end.
FB_EXPORT int32_t QMT_NetworkCommunication_Unreserve() {
  try {
    ProcessLink::Destroy();
  } catch (...) {
  }
  return 0;
}

FB_EXPORT void QMT_NetworkCommunication_observeUserProgramDisabled() {
  WithLink([](NetworkCommunication* link) { link->observeUserProgramDisabled(); });
}

FB_EXPORT void QMT_NetworkCommunication_observeUserProgramAutonomous() {
  WithLink([](NetworkCommunication* link) { link->observeUserProgramAutonomous(); });
}

FB_EXPORT void QMT_NetworkCommunication_observeUserProgramTeleop() {
  WithLink([](NetworkCommunication* link) { link->observeUserProgramTeleop(); });
}

FB_EXPORT void QMT_NetworkCommunication_observeUserProgramTest() {
  WithLink([](NetworkCommunication* link) { link->observeUserProgramTest(); });
}

FB_EXPORT int32_t QMT_NetworkCommunication_getControlWord(int32_t* word) {
  // When no object can be had the lambda never runs, so *word keeps the caller's value while the
  // status is still 0.
  WithLink([&](NetworkCommunication* link) { link->getControlWord(word); });
  return 0;
}

FB_EXPORT int32_t QMT_NetworkCommunication_getWatchdogActive() {
  // The bool becomes 1 or 0, and a failure also reads as 0, the same answer as for a robot that is
  // not enabled.
  return WithLink([](NetworkCommunication* link) { return link->getWatchdogActive() ? 1 : 0; }, 0);
}

FB_EXPORT int32_t QMT_NetworkCommunication_getAllianceStation(int32_t* station) {
  // The no-decoder status doubles as the answer when there is no object; in that case the lambda
  // never runs and *station is left as it was.
  return WithLink([&](NetworkCommunication* link) { return link->getAllianceStation(station); },
                  kQMTNetCommNoDecoder);
}

FB_EXPORT int32_t QMT_NetworkCommunication_getMatchTime(float* seconds) {
  return WithLink([&](NetworkCommunication* link) { return link->getMatchTime(seconds); },
                  kQMTNetCommNoDecoder);
}

FB_EXPORT int32_t QMT_NetworkCommunication_getMatchInfo(char* eventName, int32_t* matchType,
                                                        uint16_t* matchNumber,
                                                        uint8_t* replayNumber, uint8_t* gameData,
                                                        uint16_t* gameDataLength) {
  // The game data is gathered in a local vector first, so its size is known before the caller's
  // buffer is touched. It stays empty when no link can be had, and the length is then reported as
  // 0.
  std::vector<uint8_t> data;
  const int32_t status = WithLink(
      [&](NetworkCommunication* link) {
        return link->getMatchInfo(eventName, matchType, matchNumber, replayNumber, data);
      },
      kQMTNetCommNoDecoder);
  if (gameDataLength != nullptr) {
    // *gameDataLength is read as the room here, before it is overwritten with the count below.
    // With room 4 and 6 bytes of data nothing is copied and the length becomes 6; with room 8 all
    // 6 are copied. A partial copy is never made.
    if (gameData != nullptr && !data.empty() && *gameDataLength >= data.size()) {
      std::memcpy(gameData, data.data(), data.size());
    }
    *gameDataLength = static_cast<uint16_t>(data.size());
  }
  return status;
}

FB_EXPORT int32_t QMT_NetworkCommunication_getJoystickAxes(int32_t joystick, int16_t* axes,
                                                           int32_t maxAxes) {
  return WithLink(
      [&](NetworkCommunication* link) {
        // The limit is cut to its low byte as well as the index, so a maxAxes of 256 arrives as 0
        // and one of 260 as 4.
        return link->getJoystickAxes(LowByte(joystick), axes, LowByte(maxAxes));
      },
      kQMTNetCommNoDecoder);
}

FB_EXPORT int32_t QMT_NetworkCommunication_getJoystickButtons(int32_t joystick, uint32_t* buttons,
                                                              uint8_t* count) {
  return WithLink(
      [&](NetworkCommunication* link) {
        return link->getJoystickButtons(LowByte(joystick), buttons, count);
      },
      kQMTNetCommNoDecoder);
}

FB_EXPORT int32_t QMT_NetworkCommunication_getJoystickPOVs(int32_t joystick, int16_t* povs,
                                                           int32_t maxPovs) {
  return WithLink(
      [&](NetworkCommunication* link) {
        return link->getJoystickPOVs(LowByte(joystick), povs, LowByte(maxPovs));
      },
      kQMTNetCommNoDecoder);
}

FB_EXPORT int32_t QMT_NetworkCommunication_setJoystickOutputs(int32_t joystick, uint32_t outputs,
                                                              uint16_t leftRumble,
                                                              uint16_t rightRumble) {
  return WithLink(
      [&](NetworkCommunication* link) {
        // Only the joystick index is narrowed; the output bits and both rumble values pass through
        // at full width.
        return link->setJoystickOutputs(LowByte(joystick), outputs, leftRumble, rightRumble);
      },
      kQMTNetCommNoDecoder);
}

FB_EXPORT int32_t QMT_NetworkCommunication_getJoystickDesc(int32_t joystick, uint8_t* isXbox,
                                                           uint8_t* type, char* name,
                                                           uint8_t* axisCount, uint8_t* axisTypes,
                                                           uint8_t* buttonCount,
                                                           uint8_t* povCount) {
  return WithLink(
      [&](NetworkCommunication* link) {
        // The pointers are handed on unchecked, null ones included; axisCount is both input and
        // output, so the caller must set it before the call when it wants axis types.
        return link->getJoystickDesc(LowByte(joystick), isXbox, type, name, axisCount, axisTypes,
                                     buttonCount, povCount);
      },
      kQMTNetCommNoDecoder);
}

FB_EXPORT int32_t QMT_NetworkCommunication_getPDPType(uint8_t* type) {
  return WithLink([&](NetworkCommunication* link) { return link->getPDPType(type); },
                  kQMTNetCommNoDecoder);
}

FB_EXPORT uint32_t QMT_NetworkCommunication_getNewTcpRecvMask() {
  // The unsigned 0u makes the result type uint32_t, so the mask is not converted through a signed
  // type. Reading also clears, so a caller has to handle every bit it gets: the next call will not
  // repeat them.
  return WithLink([](NetworkCommunication* link) { return link->takeTcpReceiveMask(); }, 0u);
}

FB_EXPORT void setNewDataSem(HANDLE handle) {
  // The handle is stored in the link object, so a program must set it again after Unreserve.
  WithLink([&](NetworkCommunication* link) { link->setNewDataHandle(handle); });
}

FB_EXPORT void QMT_NetworkCommunication_setNewTcpDataSem(HANDLE handle) {
  WithLink([&](NetworkCommunication* link) { link->setTcpDataHandle(handle); });
}

FB_EXPORT int32_t setNewDataOccurRef(uint32_t occurrence) {
  WithLink([&](NetworkCommunication* link) { link->setNewDataOccurrence(occurrence); });
  return 0;
}

FB_EXPORT int32_t QMT_NetworkCommunication_setNewTcpDataOccurRef(uint32_t occurrence) {
  WithLink([&](NetworkCommunication* link) { link->setTcpDataOccurrence(occurrence); });
  return 0;
}

FB_EXPORT int32_t QMT_NetworkCommunication_sendConsoleLine(const char* line) {
  // The text is copied inside the lambda, so a failed allocation is caught by WithLink and does
  // not leave the export.
  WithLink([&](NetworkCommunication* link) { link->sendConsoleLine(Text(line)); });
  return 0;
}

FB_EXPORT int32_t QMT_NetworkCommunication_sendError(int32_t isError, int32_t errorCode,
                                                     int32_t fbCode, const char* details,
                                                     const char* location, const char* callStack) {
  WithLink([&](NetworkCommunication* link) {
    // The flags are compared with 0 and not narrowed to a byte, so a value such as 256 still
    // counts as set.
    link->sendError(isError != 0, errorCode, fbCode != 0, Text(details), Text(location),
                    Text(callStack));
  });
  return 0;
}

FB_EXPORT int32_t setErrorData(const char* data, int32_t length) {
  // Failure is 1 here, not the no-decoder status the other getters and setters use, matching what
  // this call gives without a decoder.
  return WithLink([&](NetworkCommunication* link) { return link->setErrorData(data, length); }, 1);
}

FB_EXPORT int32_t setStatusData(float batteryVoltage) {
  WithLink([&](NetworkCommunication* link) { link->setBatteryVoltage(batteryVoltage); });
  return 0;
}

FB_EXPORT void QMT_NetworkCommunication_getVersionString(char* buffer) {
  // Copies exactly kQMTNetCommVersionBytes, NUL included; the buffer must have that much room, as
  // no length is passed.
  if (buffer != nullptr) std::memcpy(buffer, kVersion, sizeof kVersion);
}

namespace nLoadOut {

bool getModulePresence(tModuleType, uint8_t) { return true; }

// The enum has no named values, but its fixed int32_t base lets it hold any 32-bit number, so the
// cast is well defined.
tTargetClass getTargetClass() { return static_cast<tTargetClass>(kDesktopTargetClass); }

}  // namespace nLoadOut

FB_EXPORT int32_t QMT_NetworkCommunication_nLoadOut_getModulePresence(nLoadOut::tModuleType,
                                                                      uint8_t) {
  return 1;
}

FB_EXPORT nLoadOut::tTargetClass QMT_NetworkCommunication_nLoadOut_getTargetClass() {
  return nLoadOut::getTargetClass();
}

namespace nUsageReporting {

uint32_t report(tResourceType resource, uint8_t instance, uint8_t context, const char* feature) {
  // Goes straight to the process-wide table and not through WithLink, so a program can report
  // before a link exists without opening one. An exception is swallowed and that report is lost,
  // with the result still 0.
  try {
    DesktopUsageReports::instance().report(resource, instance, context, feature);
  } catch (...) {
  }
  return 0;
}

}  // namespace nUsageReporting

FB_EXPORT uint32_t QMT_NetworkCommunication_nUsageReporting_report(int32_t resource,
                                                                   uint8_t instance,
                                                                   uint8_t context,
                                                                   const char* feature) {
  // Only this flat export masks the resource: 261 (0x105) is recorded as 5, while a direct call of
  // nUsageReporting::report passes the number on whole.
  return nUsageReporting::report(static_cast<nUsageReporting::tResourceType>(resource & 0xFF),
                                 instance, context, feature);
}

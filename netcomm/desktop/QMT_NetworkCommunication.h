// The exports of the desktop network-communication library QMT_NetworkCommunication: the flat
// interface through which a robot program running on a PC, inside a process of the programming
// environment, talks to the driver station (ProcessLink.h, NetworkCommunication.h).
//
// 38 names: the 33 below with C linkage, three in namespaces nLoadOut and nUsageReporting exported
// under their C++ names, and the run-time glue's SetFBRTModule, SetFBRTModuleHook, SetFBRTTLSIndex and
// SetFBRTTLSIndexHook. All use the C calling convention.
//
// Every export that touches the link creates the process-wide link object when none exists (which
// opens UDP 1110 and 1115 and starts the receive thread); QMT_NetworkCommunication_Unreserve destroys
// it, and the next call creates a new one. The handles and occurrence references set here live in
// the object and are lost with it. Exports may be called from any thread; none reports socket or
// thread failures, and no exception leaves one.
//
// Statuses: 0 for success, -44018 when the operation needs a decoder and none exists (no driver
// station yet, or the link was lost). Output pointers may be null unless said otherwise; a null
// output is skipped. Joystick indexes and counts arrive in 32-bit slots; their low byte is used.
#pragma once

#include <cstdint>

#include "fbglue/Export.h"
#include "winapi_sync.h"

#define QMT_NETCOMM_EXPORT __attribute__((visibility("default")))

// Room the program gives the event-name output of getMatchInfo and the name output of
// getJoystickDesc: the longest name the decoders store (255 bytes) and its NUL.
constexpr uint32_t kQMTNetCommNameCapacity = 256;
// Bytes QMT_NetworkCommunication_getVersionString writes: "23.1.0f8" and its NUL.
constexpr uint32_t kQMTNetCommVersionBytes = 9;
constexpr int32_t kQMTNetCommNoDecoder = -44018;

// ---- the link object ----

// Creates the object when absent. 0.
FB_EXPORT int32_t QMT_NetworkCommunication_Reserve();
// The same body as QMT_NetworkCommunication_Reserve.
FB_EXPORT int32_t QMT_NetworkCommunication_observeUserProgramStarting();
// Destroys the object when one exists (after the calls using it have returned); 0.
FB_EXPORT int32_t QMT_NetworkCommunication_Unreserve();

// The program's heartbeat: each sets its one-shot flag, carried in the next reply, and resets the
// packet counter. While the program calls none of them for 50 packets, user code counts as not alive,
// and once enabled the program counts as stalled: the robot is disabled unless a field is attached.
FB_EXPORT void QMT_NetworkCommunication_observeUserProgramDisabled();
FB_EXPORT void QMT_NetworkCommunication_observeUserProgramAutonomous();
FB_EXPORT void QMT_NetworkCommunication_observeUserProgramTeleop();
FB_EXPORT void QMT_NetworkCommunication_observeUserProgramTest();

// ---- control data ----

// Replaces bits 0-5 of *word (enabled, autonomous, test, e-stopped, field attached, station
// attached) and keeps the others; status 0 even before a driver station is seen.
FB_EXPORT int32_t QMT_NetworkCommunication_getControlWord(int32_t* word);
// 1 when enabled and not e-stopped, else 0.
FB_EXPORT int32_t QMT_NetworkCommunication_getWatchdogActive();
// -44018 also for a null station.
FB_EXPORT int32_t QMT_NetworkCommunication_getAllianceStation(int32_t* station);
// Without a decoder *seconds = -1.
FB_EXPORT int32_t QMT_NetworkCommunication_getMatchTime(float* seconds);
// eventName holds kQMTNetCommNameCapacity bytes and receives the name with its NUL. Game data: when
// gameDataLength is given, the bytes are copied into gameData only when gameData is given and
// *gameDataLength (the room) is at least their count; *gameDataLength is then set to the count in
// every case, so a caller with too little room learns the size it needs (0 without a decoder).
FB_EXPORT int32_t QMT_NetworkCommunication_getMatchInfo(char* eventName, int32_t* matchType,
                                                        uint16_t* matchNumber,
                                                        uint8_t* replayNumber, uint8_t* gameData,
                                                        uint16_t* gameDataLength);
// axes[0] receives the count, up to maxAxes values follow. Without a decoder axes[0] = 0.
FB_EXPORT int32_t QMT_NetworkCommunication_getJoystickAxes(int32_t joystick, int16_t* axes,
                                                           int32_t maxAxes);
// A null buttons does nothing and gives 0. Without a decoder *count = 0.
FB_EXPORT int32_t QMT_NetworkCommunication_getJoystickButtons(int32_t joystick, uint32_t* buttons,
                                                              uint8_t* count);
// povs[0] receives the count, up to maxPovs values follow. Without a decoder povs[0] = 0.
FB_EXPORT int32_t QMT_NetworkCommunication_getJoystickPOVs(int32_t joystick, int16_t* povs,
                                                           int32_t maxPovs);
FB_EXPORT int32_t QMT_NetworkCommunication_setJoystickOutputs(int32_t joystick, uint32_t outputs,
                                                              uint16_t leftRumble,
                                                              uint16_t rightRumble);
// name holds kQMTNetCommNameCapacity bytes; *axisCount is the room in axisTypes on entry and the
// joystick's axis count on return. -44018 also when no descriptor of that joystick was received;
// without a decoder the outputs but axisTypes are zeroed.
FB_EXPORT int32_t QMT_NetworkCommunication_getJoystickDesc(int32_t joystick, uint8_t* isXbox,
                                                           uint8_t* type, char* name,
                                                           uint8_t* axisCount, uint8_t* axisTypes,
                                                           uint8_t* buttonCount, uint8_t* povCount);
// Without a decoder *type = 0.
FB_EXPORT int32_t QMT_NetworkCommunication_getPDPType(uint8_t* type);

// ---- new-data signals ----
// After each decoded packet the new-data occurrence is fired (Occur) and the new-data handle released
// (ReleaseMutex); after each TCP message the TCP-data pair, with the message's kind ORed into the
// TCP receive mask. What kind of object a handle is belongs to the environment.

// The kinds of TCP data received since the last call; clears them.
FB_EXPORT uint32_t QMT_NetworkCommunication_getNewTcpRecvMask();
FB_EXPORT void setNewDataSem(HANDLE handle);
FB_EXPORT void QMT_NetworkCommunication_setNewTcpDataSem(HANDLE handle);
FB_EXPORT int32_t setNewDataOccurRef(uint32_t occurrence);
FB_EXPORT int32_t QMT_NetworkCommunication_setNewTcpDataOccurRef(uint32_t occurrence);

// ---- messages and status ----

// Sends the line (NUL-terminated; null counts as empty), or queues it while no decoder takes it. 0.
FB_EXPORT int32_t QMT_NetworkCommunication_sendConsoleLine(const char* line);
// Both flags count as 1 when nonzero; null texts count as empty. 0.
FB_EXPORT int32_t QMT_NetworkCommunication_sendError(int32_t isError, int32_t errorCode,
                                                     int32_t fbCode, const char* details,
                                                     const char* location, const char* callStack);
// The decoder's result; 1 without a decoder.
FB_EXPORT int32_t setErrorData(const char* data, int32_t length);
// The battery voltage carried in every reply. 0.
FB_EXPORT int32_t setStatusData(float batteryVoltage);
// Writes "23.1.0f8" and its NUL when buffer is given.
FB_EXPORT void QMT_NetworkCommunication_getVersionString(char* buffer);

// ---- load-out and usage reporting ----

namespace nLoadOut {
enum tModuleType : int32_t {};
enum tTargetClass : int32_t {};
// The target class a PC reports.
constexpr int32_t kDesktopTargetClass = 64;
// true.
QMT_NETCOMM_EXPORT bool getModulePresence(tModuleType moduleType, uint8_t moduleNumber);
// kDesktopTargetClass.
QMT_NETCOMM_EXPORT tTargetClass getTargetClass();
}  // namespace nLoadOut

FB_EXPORT int32_t QMT_NetworkCommunication_nLoadOut_getModulePresence(
    nLoadOut::tModuleType moduleType, uint8_t moduleNumber);
FB_EXPORT nLoadOut::tTargetClass QMT_NetworkCommunication_nLoadOut_getTargetClass();

namespace nUsageReporting {
enum tResourceType : int32_t {};
// Records the report for the process (UsageReporting.h); 0.
QMT_NETCOMM_EXPORT uint32_t report(tResourceType resource, uint8_t instance, uint8_t context,
                                   const char* feature);
}  // namespace nUsageReporting

// nUsageReporting::report with the resource cut to 8 bits.
FB_EXPORT uint32_t QMT_NetworkCommunication_nUsageReporting_report(int32_t resource,
                                                                   uint8_t instance,
                                                                   uint8_t context,
                                                                   const char* feature);

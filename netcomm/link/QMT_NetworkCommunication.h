// The link object's operations as plain functions with C-compatible arguments, the interface the
// desktop network-communication library exports to robot programs. In the daemon nothing calls them
// (the RPC handler talks to the link object itself); each gets the process-wide link object (creating
// it when needed) and forwards one call.
// Results and status values are the forwarded operation's: 0 for success, -44018 without a decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "NetCommRPC_types.h"

// Room the name buffers of getJoystickDesc and getMatchInfo must have (NetworkCommunication::
// kNameCapacity).
constexpr uint32_t kQMTNetCommNameCapacity = 256;

// Copies "23.0.0f125" and its NUL (11 bytes).
void QMT_NetworkCommunication_getVersionString(char* buffer);
void QMT_NetworkCommunication_getFPGAHardwareVersion(int16_t* version, int32_t* revision);
// The bitfile name with its NUL; empty without the link's watchdog object. buffer holds 128 bytes;
// a longer name is cut.
void QMT_NetworkCommunication_getFPGAFileName(char* buffer);
int32_t QMT_NetworkCommunication_observeUserProgramStarting();
void QMT_NetworkCommunication_observeUserProgramDisabled();
void QMT_NetworkCommunication_observeUserProgramAutonomous();
void QMT_NetworkCommunication_observeUserProgramTeleop();
void QMT_NetworkCommunication_observeUserProgramTest();
void QMT_NetworkCommunication_userProgramPing();
int32_t QMT_NetworkCommunication_getControlWord(int32_t* word);
int32_t QMT_NetworkCommunication_getWatchdogActive();
int32_t QMT_NetworkCommunication_getAllianceStation(int32_t* station);
int32_t QMT_NetworkCommunication_getMatchTime(float* seconds);
// eventName holds kQMTNetCommNameCapacity bytes. *gameDataLength is the room in gameData on entry
// and the game data's size on return; nothing is copied when the room is too small.
int32_t QMT_NetworkCommunication_getMatchInfo(char* eventName, int32_t* matchType,
                                              int16_t* matchNumber, uint8_t* replayNumber,
                                              void* gameData, uint16_t* gameDataLength);
int32_t QMT_NetworkCommunication_getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxAxes);
int32_t QMT_NetworkCommunication_getJoystickButtons(uint8_t joystick, uint32_t* buttons,
                                                    uint8_t* count);
int32_t QMT_NetworkCommunication_getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxPOVs);
int32_t QMT_NetworkCommunication_setJoystickOutputs(uint8_t joystick, uint32_t hidOutputs,
                                                    uint16_t leftRumble, uint16_t rightRumble);
// name holds kQMTNetCommNameCapacity bytes; *axisCount is the room in axisTypes on entry.
int32_t QMT_NetworkCommunication_getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                                                 char* name, uint8_t* axisCount, uint8_t* axisTypes,
                                                 uint8_t* buttonCount, uint8_t* povCount);
int32_t QMT_NetworkCommunication_getPDPType(uint8_t* type);
// Always 0 in the daemon.
uint32_t QMT_NetworkCommunication_getNewTcpRecvMask();
// Stored and never used, as in the desktop library.
void setNewDataSem(uint32_t handle);
void QMT_NetworkCommunication_setNewTcpDataSem(uint32_t handle);
int32_t setNewDataOccurRef(int32_t reference);
int32_t QMT_NetworkCommunication_setNewTcpDataOccurRef(int32_t reference);
int32_t setStatusData(float battery, uint8_t dsDigitalOut, uint8_t updateNumber,
                      const char* userDataHigh, int32_t userDataHighLength, const char* userDataLow,
                      int32_t userDataLowLength, int32_t waitMs);
int32_t setErrorData(const char* data, int32_t length, int32_t waitMs);
// Null texts are sent as empty ones; isError and isFBCode count as true when nonzero.
int32_t QMT_NetworkCommunication_sendConsoleLine(const char* line);
int32_t QMT_NetworkCommunication_sendError(int32_t isError, int32_t errorCode, int32_t isFBCode,
                                           const char* details, const char* location,
                                           const char* callStack);
void QMT_NetworkCommunication_setEvent(const QMTNetComm_Event* event);
void QMT_NetworkCommunication_checkEvent(std::vector<QMTNetComm_Event>* result, int32_t maxAgeMs);

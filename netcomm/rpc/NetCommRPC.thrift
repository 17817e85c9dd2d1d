// NetCommRPC: the local service through which robot programs on the controller reach the daemon.
//
// Field ids, types, operation names and their order are the wire contract shared with robot
// programs' clients: never renumber, retype or reorder. No field is required; a missing field keeps
// its default.

struct QMTNetComm_Event {
  1: i8 type,
  2: i32 name,
  3: bool onEvent,
  4: i32 refnum,
  5: double timeStamp,
  6: i32 dataMask,
}

struct FPGAVersion {
  1: i16 version,
  2: i32 reversion,
}

struct RPCStatusData {
  1: i8 batteryInt,
  2: i8 batteryDec,
  3: i8 dsDigitalOut,
}

struct ControlWord {
  1: i32 controlWord,
  2: i32 status,
}

struct AllianceStation {
  1: i32 allianceStation,
  2: i32 status,
}

struct PDPType {
  1: i32 pdpType,
  2: i32 status,
}

struct MatchTime {
  1: double matchTime,
  2: i32 status,
}

struct MatchInfo {
  1: string eventName,
  2: i8 matchType,
  3: i16 matchNumber,
  4: i8 replayNumber,
  5: binary gameSpecificMessage,
  6: i32 status,
}

struct JoystickAxes {
  1: binary data,
}

struct JoystickButtons {
  1: i32 buttons,
  2: i32 count,
}

struct JoystickPOVs {
  1: binary data,
}

struct JoystickDesc {
  1: i32 isXBox,
  2: i32 type,
  3: string name,
  4: i32 axisCount,
  5: binary axisTypes,
  6: i32 buttonCount,
  7: i32 povCount,
  8: i32 status,
}

struct CANSetStatsData {
  1: double percentBusUtilization,
  2: i32 busOffCount,
  3: i32 txFullCount,
  4: i32 receiveErrorCount,
  5: i32 transmitErrorCount,
}

service NetCommRPC {
  bool setEvent(1: QMTNetComm_Event e),
  list<QMTNetComm_Event> checkEvent(),
  FPGAVersion getFPGAHardwareVersion(),
  string getFPGAFileName(),
  i32 getTargetClass(),
  PDPType getPDPType(),
  i32 getCommProtocolVersion(),
  binary getLatestUDPControlPacket(),
  i32 setStatusData(1: double battery, 2: i8 dsDigitalOut, 3: i8 updateNumber,
                    4: binary userDataHigh, 5: i32 userDataHighLength, 6: binary userDataLow,
                    7: i32 userDataLowLength, 8: i32 wait_ms),
  i32 setErrorData(1: binary error, 2: i32 errorsLength, 3: i32 wait_ms),
  i32 sendConsoleLine(1: string line),
  i32 sendError(1: bool isError, 2: i32 errorCode, 3: bool fbCode, 4: string details,
                5: string location, 6: string callStack),
  ControlWord getControlWord(),
  bool getWatchdogActive(),
  AllianceStation getAllianceStation(),
  MatchInfo getMatchInfo(),
  MatchTime getMatchTime(),
  JoystickAxes getJoystickAxes(1: i32 joystickNum, 2: i32 maxAxes),
  JoystickButtons getJoystickButtons(1: i32 joystickNum),
  JoystickPOVs getJoystickPOVs(1: i32 joystickNum, 2: i32 maxPOVs),
  i32 setJoystickOutputs(1: i32 joystickNum, 2: i32 hidOutputs, 3: i32 leftRumble,
                         4: i32 rightRumble),
  JoystickDesc getJoystickDesc(1: i32 joystickNum, 2: i32 maxAxes),
  oneway void observeUserProgramReserve(),
  oneway void observeUserProgramStarting(),
  oneway void observeUserProgramDisabled(),
  oneway void observeUserProgramAutonomous(),
  oneway void observeUserProgramTeleop(),
  oneway void observeUserProgramTest(),
  oneway void nUsageReporting_report(1: i8 resource, 2: i8 instanceNumber, 3: i8 context,
                                     4: string feature),
  oneway void userProgramPing(),
  i32 pingServer(),
  bool CANSessionMux_reserveCAN(1: i32 pid),
  oneway void CANSessionMux_setCANStats(1: CANSetStatsData canStats),
  oneway void CANSessionMux_setPDPStatus(1: i8 devid, 2: binary pdpStatus, 3: i8 size),
  oneway void CANSessionMux_setPDPEnergy(1: i8 devid, 2: binary pdpEnergy),
}

// The driver-station protocol decoder interface and the factory that picks a generation.
//
// The driver station speaks one of three generations of the control protocol. Everything the link
// object knows about a generation lives behind ProtocolDecoder: checking and keeping a received UDP
// control packet, answering questions about it, collecting the robot's status for the reply, building
// the reply, and the TCP messages of the current generation. The link object holds at most one
// decoder and never reads packet bytes itself, apart from the sequence number.
//
// The decoder layer depends only on the support library and a plain callback, so that the desktop
// library can run the same decoders without the controller's link object, FPGA or system information.
//
// Threads: the link object's network thread creates, feeds and deletes a decoder and calls
// decodePacket, the request queries, the status setters and buildReply. Other threads (RPC workers)
// call the getters, setJoystickOutputs, setErrorData, setCANStats, setPDPStatus, setPDPEnergy,
// sendConsoleLine and sendError while holding the link object's decoder lock, so the decoder cannot be
// deleted under them; each decoder guards its own data with locks of its own.
//
// Conventions of the operations below: status setters only record a value, which travels with the
// next buildReply or in a TCP message of its own; sending operations answer 0 for delivered and
// nonzero for not delivered; output pointers given as null are skipped unless said otherwise.
// Operations a generation does not support answer fixed values (false, 0, -1 or nothing).
//
// The three generations (ProtocolDecoder0, ProtocolDecoder1, ProtocolDecoderLegacy) derive from
// ProtocolDecoderBase, which holds the reply status they share and those fixed answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netcomm/decoders/MonotonicClock.h"

// Generations the factory can tell apart from the first bytes of a control packet.
enum class ProtocolGeneration { kNone, kLegacy, kPrevious, kCurrent };

class ProtocolDecoder {
 public:
  // Where a decoder reports new TCP data; the mask bits are those of the current generation's TCP
  // messages. Called from the decoder's own threads.
  using EventCallback = void (*)(uint32_t mask);

  // Protocol versions as getCommProtocolVersion reports them.
  static constexpr int32_t kVersionPrevious = 0;
  static constexpr int32_t kVersionCurrent = 1;
  static constexpr int32_t kVersionLegacy = 0x3737;

  // How a current-generation decoder talks TCP: the ports of its two streams and the clock its
  // message stamps read. In-process tests inject their own ports; 0 lets the system choose a port at
  // the first listen. Without `listen` no stream is opened and the decoder behaves as one that never
  // had a TCP client (for tests and fuzzing of the UDP side only). The clock must be the one the
  // caller stamps console lines and errors with (the link object's).
  struct TcpPorts {
    uint16_t primary = 1740;
    uint16_t secondary = 1741;
    bool listen = true;
    MonotonicClock clock = GetMonotonicSeconds;
  };

  // The factory (ProtocolDecoderFactory.cpp, the one file that knows every generation).
  //
  // The generation whose first packet this is: kNone for packets shorter than 5 bytes, that fit
  // none, or that the generation's decoder would refuse whatever its state (its carriesPacket).
  static ProtocolGeneration classify(const uint8_t* packet, uint32_t length);
  // A new decoder for the generation of this packet, owned by the caller, or null when it fits none.
  // The packet is not decoded here: the caller hands it to decodePacket like every later one. A
  // current-generation decoder listens on the product's TCP ports and reads the monotonic clock, or
  // uses the given ports and clock.
  static std::unique_ptr<ProtocolDecoder> create(const uint8_t* packet, uint32_t length);
  static std::unique_ptr<ProtocolDecoder> create(const uint8_t* packet, uint32_t length,
                                                 const TcpPorts& ports);

  virtual ~ProtocolDecoder() = default;
  ProtocolDecoder(const ProtocolDecoder&) = delete;
  ProtocolDecoder& operator=(const ProtocolDecoder&) = delete;

  virtual int32_t getCommProtocolVersion() = 0;
  // A driver station holds a TCP stream on the primary port.
  virtual bool isTcpConnected() = 0;
  virtual void setEventCallback(EventCallback callback) = 0;
  // Once the link is locked to a driver station: TCP clients are served from this IPv4 address
  // (host byte order) only, and connected clients from other addresses are cut off; 0 serves any.
  virtual void setAllowedTcpPeer(uint32_t /*address*/) {}
  // Checks a received UDP control packet; true when it was accepted and stored.
  virtual bool decodePacket(const uint8_t* data, uint32_t length) = 0;

  // Requests and state of the stored packet.
  virtual bool isVersionRequest() = 0;
  virtual bool isRebootRequest() = 0;
  virtual bool isRestartCodeRequest() = 0;
  virtual bool isFieldAttached() = 0;
  virtual bool isEnabled() = 0;
  virtual bool isEStopped() = 0;
  virtual uint16_t getSequenceNumber() = 0;
  virtual bool isAutonomous() = 0;
  virtual bool isTest() = 0;
  // Alliance station 0 to 5.
  virtual uint8_t getAllianceStation() = 0;
  // Date and time sent by the driver station; false (nothing written) when absent.
  virtual bool getDateTime(uint32_t* seconds, uint32_t* microseconds) = 0;
  // Time-zone name sent by the driver station; false (name untouched) when absent.
  virtual bool getTimeZone(std::string& name) = 0;
  virtual void setRequestDateTime(bool request) = 0;
  virtual void setUserCodeInterrupted(bool interrupted) = 0;
  // Match time in seconds; -1 when there is none.
  virtual float getMatchTime() = 0;
  virtual bool getRequestBit4() = 0;
  // All four outputs must be given.
  virtual void getMatchInfo(std::string& eventName, int32_t* matchType, uint16_t* matchNumber,
                            uint8_t* replayNumber) = 0;
  virtual std::vector<uint8_t> getGameSpecificData() { return {}; }
  // Returns and clears the flag that the sequence window was resynchronised.
  virtual bool takeResyncFlag() { return false; }
  // Copies the stored control packet (buffer of 1024 bytes) and its length when both are given.
  virtual void getLatestControlPacket(void* /*buffer*/, int32_t* /*length*/) {}
  // Writes the status reply. *length holds the buffer's capacity on entry and the reply's size on
  // return; the reply never exceeds the capacity.
  virtual void buildReply(uint8_t* buffer, int32_t* length) = 0;

  // State carried in the replies.
  virtual void setWatchdogActive(bool active) = 0;
  virtual void setStatusBit4(bool value) = 0;
  virtual void setEStopped(bool stopped) = 0;
  virtual void setUserProgramStarted(bool started) = 0;
  // One-shot flags: set here, cleared when a reply carries them.
  virtual void observeDisabled() = 0;
  virtual void observeAutonomous() = 0;
  virtual void observeTeleop() = 0;
  virtual void observeTest() = 0;
  virtual void setUserCodeAlive(bool alive) = 0;
  virtual void setBatteryVoltage(float volts) = 0;
  // Error-data text block; 0 when taken.
  virtual int32_t setErrorData(const char* data, int32_t length) = 0;
  virtual void setDiskSpace(uint64_t bytes) = 0;
  virtual void setFreeMemory(uint32_t first, uint32_t second) = 0;
  // Seven doubles per CPU.
  virtual void setCPULoad(const double* loads, uint32_t cpuCount) = 0;
  virtual void setPDPStatus(uint8_t devid, const uint8_t* data, uint8_t size) = 0;
  // data holds 8 bytes.
  virtual void setPDPEnergy(uint8_t devid, const uint8_t* data) = 0;
  virtual uint8_t getPDPType() = 0;
  virtual void setCANStats(float busUtilization, uint32_t busOffCount, uint32_t txFullCount,
                           uint8_t receiveErrorCount, uint8_t transmitErrorCount) = 0;

  // Counters, versions and messages sent over TCP (or UDP for the legacy generation).
  virtual int32_t setDisableCount(uint16_t watchdogExpirations, uint16_t inputPowerFaults) = 0;
  virtual int32_t setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V,
                                        uint16_t faults3V3) = 0;
  virtual int32_t setUserRailFaultDelta(uint16_t first, uint8_t second, uint8_t third,
                                        uint8_t fourth) = 0;
  virtual int32_t setVersion(uint32_t deviceId, const std::string& name,
                             const std::string& version) = 0;
  // Timestamps are monotonic seconds as the link object stamps them.
  virtual int32_t sendConsoleLine(double timestamp, uint16_t sequence, const std::string& line) = 0;
  virtual int32_t sendError(double timestamp, uint16_t sequence, uint8_t isError, int32_t errorCode,
                            bool fbCode, const std::string& details, const std::string& location,
                            const std::string& callStack) = 0;
  virtual int32_t sendUsage(uint32_t driverStationAddress, uint16_t teamNumber, const char* text,
                            uint32_t length) = 0;
  // A console line the decoder made itself while decoding (the current generation's game-data
  // echo). It is not sent there: decodePacket runs on the network thread, which makes no TCP send.
  struct ConsoleLine {
    double timestamp = 0;
    uint16_t sequence = 0;
    std::string line;
  };
  // Appends the console lines made since the last call, oldest first (network thread, after
  // decodePacket); the link sends them with the robot program's lines, in order.
  virtual void takeConsoleLines(std::vector<ConsoleLine>& /*lines*/) {}

  // Joysticks. axes[0] and povs[0] receive the count, the values follow (room for maxCount + 1).
  virtual void getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) = 0;
  // The button bits; *count receives the number of buttons.
  virtual uint32_t getJoystickButtons(uint8_t joystick, uint8_t* count) = 0;
  virtual void getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount) = 0;
  virtual void setJoystickOutputs(uint8_t joystick, uint32_t outputs, uint16_t leftRumble,
                                  uint16_t rightRumble) = 0;
  // *axisCount is in and out: the capacity of axisTypes on entry, the joystick's number of axes on
  // return (possibly more than were copied). name must hold 256 bytes.
  virtual bool getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                               uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                               uint8_t* povCount) = 0;

 protected:
  ProtocolDecoder() = default;
};

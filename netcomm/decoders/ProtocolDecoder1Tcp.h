// The current generation's TCP side: the driver station's two message streams.
//
// The primary stream (port 1740) carries everything in both directions: joystick descriptors, match
// information and game-specific data come in (TcpMessages.h); error data, usage reports, fault
// counters, the version list, errors and console lines go out. On the secondary stream (port 1741)
// errors and console lines go out as well; what comes in there is read and dropped. Incoming
// messages are read only when a control packet arrives (readMessages, on the network thread); a
// message that arrives in between waits in its client's receive buffer.
//
// Results of the sending operations: 0 delivered, nonzero not delivered (nothing is retried here;
// the link object keeps console lines and errors queued while the result is nonzero).
//
//   operation                        no client on the primary port     otherwise
//   setErrorData                     1                                 0 for length 0 (nothing
//                                                                      sent), else the send's result
//   sendUsage, setVersion            0 (nothing built)                 the send's result
//   setDisableCount,                 1 (nothing built): the counters   the send's result
//   setUserRailFaultCount            count as delivered only once sent
//   setUserRailFaultDelta            -1                                the send's result
//   sendError, sendConsoleLine       1; to the secondary port first    secondary port first (result
//                                    when it has a client              ignored), then the primary's
//
// A console line, error or game-data line too long for one message is cut (at a character boundary)
// so that it fits, rather than refused and left at the head of the link object's queue forever; error
// strings are cut call stack first, then location, then details. Version strings are cut to the 255
// bytes their one-byte length can state. Error data and usage texts too long for one message are not
// sent (result 1). A console line or error that a retry offers again (same kind, time stamp and
// sequence number) is not sent to the secondary port a second time once it got there, so a line
// that waits for a primary client does not repeat on the secondary stream with every control packet.
//
// Time stamps: errors and console lines carry (float) timestamp - time base, in seconds; the time
// base is set from the clock given with the ports (the caller's, so that its stamps and the base
// agree) by the first such message after construction or after resetTimeBase. The game-data
// console line is stamped with the same clock when it arrives, and is not sent here: the link takes
// it (takeConsoleLines) and sends it from its send thread, in order with the program's lines.
//
// Threads and locks: readMessages and discardSecondaryInput run on the network thread; the sending
// operations on the link's delivery thread and on RPC workers (never on the network thread, so a
// client that stops reading delays no status reply); the getters on RPC workers. The send lock serialises every
// send on both streams; the data lock guards the descriptor table, match information, game data
// and the game-data echoes not yet taken.
// Neither is held while the other is taken, and the event callback runs with neither held. Each
// TCPConnection has locks of its own, taken inside the send lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/decoders/TcpMessages.h"
#include "vq/zel/osdep/Mutex.h"

class TCPConnection;

class ProtocolDecoder1Tcp {
 public:
  // Time-out of one send to one client; a client that does not take a message within it is cut off.
  static constexpr uint32_t kSendTimeoutMs = 50;
  // Messages read per control packet at most, so that a client that keeps sending cannot hold the
  // network thread in readMessages.
  static constexpr uint32_t kMaxMessagesPerRead = 256;
  // Event-callback masks (joystick descriptors report 1 << joystick for joysticks 0 to 7, else 0).
  static constexpr uint32_t kMaskMatchInfoLetter = 0x100;
  static constexpr uint32_t kMaskMatchInfo = 0x200;
  static constexpr uint32_t kMaskGameData = 0x400;

  // Creates the primary connection, then the secondary one (TCPConnection's failures propagate);
  // none when ports.listen is false. A null clock reads GetMonotonicSeconds.
  explicit ProtocolDecoder1Tcp(const ProtocolDecoder::TcpPorts& ports);
  // Deletes the connections in the same order, joining their threads.
  ~ProtocolDecoder1Tcp();
  ProtocolDecoder1Tcp(const ProtocolDecoder1Tcp&) = delete;
  ProtocolDecoder1Tcp& operator=(const ProtocolDecoder1Tcp&) = delete;

  // The primary port has at least one client.
  bool isConnected() const;
  uint16_t primaryPort() const;
  uint16_t secondaryPort() const;
  void setEventCallback(ProtocolDecoder::EventCallback callback) { eventCallback_.store(callback); }
  void setAllowedPeer(uint32_t address);

  // Reads and dispatches the primary port's complete messages (network thread).
  void readMessages();
  // Reads and drops the secondary port's complete messages (network thread).
  void discardSecondaryInput();
  // Acts on one complete message of the primary stream (size prefix included, total bytes), as
  // readMessages does with each message it takes.
  void dispatch(const uint8_t* message, uint32_t total);
  // The game-data echoes made by dispatch since the last call, oldest first (network thread).
  void takeConsoleLines(std::vector<ProtocolDecoder::ConsoleLine>& lines);
  // The next error or console line sets the time base afresh.
  void resetTimeBase() { timeBase_.store(kNoTimeBase); }

  void getMatchInfo(std::string& eventName, int32_t* matchType, uint16_t* matchNumber,
                    uint8_t* replayNumber);
  std::vector<uint8_t> getGameSpecificData();
  bool getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                       uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                       uint8_t* povCount);

  int32_t setErrorData(const char* data, int32_t length);
  // station: the alliance station as the decoder's getAllianceStation answers.
  int32_t sendUsage(uint16_t teamNumber, uint8_t station, const char* text, uint32_t length);
  int32_t setDisableCount(uint16_t watchdogExpirations, uint16_t inputPowerFaults);
  int32_t setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V, uint16_t faults3V3);
  int32_t setUserRailFaultDelta(uint16_t first, uint8_t second, uint8_t third, uint8_t fourth);
  int32_t setVersion(uint32_t deviceId, const std::string& name, const std::string& version);
  // One trailing newline of the line is not sent.
  int32_t sendConsoleLine(double timestamp, uint16_t sequence, const std::string& line);
  int32_t sendError(double timestamp, uint16_t sequence, uint8_t isError, int32_t errorCode,
                    bool fbCode, const std::string& details, const std::string& location,
                    const std::string& callStack);

 private:
  static constexpr float kNoTimeBase = std::numeric_limits<float>::quiet_NaN();

  // Identifies one error or console line across the link object's retries.
  struct MessageId {
    double timestamp = -1;
    uint16_t sequence = 0;
    bool operator==(const MessageId& o) const {
      return timestamp == o.timestamp && sequence == o.sequence;
    }
  };

  void notify(uint32_t mask);
  // Seconds since the time base, setting the base when there is none.
  float stamp(double timestamp);
  // Send lock held by the caller. 0 when every client of the connection has the whole message.
  int32_t sendOn(TCPConnection& connection, const nTcpMessages::OutgoingTcpMessage& message);
  // Sends a fixed-layout message on the primary port; `noClient` is the result without a client.
  template <class Fill>
  int32_t sendPrimary(uint8_t tag, uint32_t dataLength, int32_t noClient, Fill fill);
  // Errors and console lines: secondary port first, unless `lastOnSecondary` says this one got
  // there already, then primary.
  int32_t sendToBoth(const MessageId& id, MessageId& lastOnSecondary,
                     const nTcpMessages::OutgoingTcpMessage& message);
  // Reads every complete message of a connection into `small` (or a buffer of its own when larger)
  // and hands it to `take`.
  template <class Take>
  void drain(TCPConnection& connection, uint8_t* small, uint32_t smallSize, Take take);

  const MonotonicClock clock_;
  std::unique_ptr<TCPConnection> primary_;
  std::unique_ptr<TCPConnection> secondary_;
  vq::zel::osdep::MutexHandle sendLock_;
  // The last console line and the last error that reached the secondary port (sendLock_).
  MessageId consoleOnSecondary_;
  MessageId errorOnSecondary_;
  std::atomic<ProtocolDecoder::EventCallback> eventCallback_{nullptr};
  std::atomic<float> timeBase_{kNoTimeBase};

  vq::zel::osdep::MutexHandle dataLock_;
  std::map<uint8_t, nTcpMessages::JoystickDescriptor> descriptors_;  // dataLock_
  nTcpMessages::MatchInfo matchInfo_;                                // dataLock_
  std::vector<uint8_t> gameData_;                                    // dataLock_
  std::vector<ProtocolDecoder::ConsoleLine> consoleLines_;           // dataLock_
};

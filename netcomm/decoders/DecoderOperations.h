// DecoderOperations<Link>: the operations a robot program calls on the current decoder, and its
// console lines and errors, declared once for both link objects (the daemon's and the desktop's).
// Each runs under the link's own decoder lock through Link::withDecoder(f), which holds the lock
// from reading the decoder pointer until f returns (f gets null when there is no decoder), so a lost
// link cannot delete the decoder under the call. What each copies, and what it answers without a
// decoder, is DecoderReads.h.
//
// The link derives from DecoderOperations<Link> publicly, provides withDecoder, holds its
// RobotMessages in a member messages_, and befriends this class so that it can reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "netcomm/decoders/DecoderReads.h"
#include "netcomm/decoders/ProtocolDecoder.h"

template <class Link>
class DecoderOperations {
 public:
  static constexpr int32_t kNoDecoder = nDecoderReads::kNoDecoder;
  static constexpr size_t kNameCapacity = nDecoderReads::kNameCapacity;

  // ---- Reads and writes of the decoder (DecoderReads.h) ----
  int32_t getAllianceStation(int32_t* station) {
    return run([&](ProtocolDecoder* d) { return nDecoderReads::getAllianceStation(d, station); });
  }
  int32_t getMatchTime(float* seconds) {
    return run([&](ProtocolDecoder* d) { return nDecoderReads::getMatchTime(d, seconds); });
  }
  int32_t getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) {
    return run([&](ProtocolDecoder* d) {
      return nDecoderReads::getJoystickAxes(d, joystick, axes, maxCount);
    });
  }
  int32_t getJoystickButtons(uint8_t joystick, uint32_t* buttons, uint8_t* count) {
    return run([&](ProtocolDecoder* d) {
      return nDecoderReads::getJoystickButtons(d, joystick, buttons, count);
    });
  }
  int32_t getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount) {
    return run([&](ProtocolDecoder* d) {
      return nDecoderReads::getJoystickPOVs(d, joystick, povs, maxCount);
    });
  }
  int32_t setJoystickOutputs(uint8_t joystick, uint32_t outputs, uint16_t leftRumble,
                             uint16_t rightRumble) {
    return run([&](ProtocolDecoder* d) {
      return nDecoderReads::setJoystickOutputs(d, joystick, outputs, leftRumble, rightRumble);
    });
  }
  int32_t getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name,
                          uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount,
                          uint8_t* povCount) {
    return run([&](ProtocolDecoder* d) {
      return nDecoderReads::getJoystickDesc(d, joystick, isXbox, type, name, axisCount, axisTypes,
                                            buttonCount, povCount);
    });
  }
  int32_t getPDPType(uint8_t* type) {
    return run([&](ProtocolDecoder* d) { return nDecoderReads::getPDPType(d, type); });
  }
  int32_t getMatchInfo(char* eventName, int32_t* matchType, uint16_t* matchNumber,
                       uint8_t* replayNumber, std::vector<uint8_t>& gameData) {
    return run([&](ProtocolDecoder* d) {
      return nDecoderReads::getMatchInfo(d, eventName, matchType, matchNumber, replayNumber,
                                         gameData);
    });
  }
  int32_t setErrorData(const char* data, int32_t length) {
    return run([&](ProtocolDecoder* d) { return nDecoderReads::setErrorData(d, data, length); });
  }

  // ---- Console lines and errors (RobotMessages.h) ----
  // Stamp the message, send it when no older message waits, else queue it. Always 0. The decoder
  // lock is held from the sequence number until the message is sent or queued, so two program
  // threads sending at once cannot swap their order.
  int32_t sendConsoleLine(const std::string& line) {
    return run([&](ProtocolDecoder* d) { return self().messages_.sendConsoleLine(d, line); });
  }
  int32_t sendError(bool isError, int32_t errorCode, bool fbCode, const std::string& details,
                    const std::string& location, const std::string& callStack) {
    return run([&](ProtocolDecoder* d) {
      return self().messages_.sendError(d, isError, errorCode, fbCode, details, location,
                                        callStack);
    });
  }
  // 0 when both queues are empty afterwards, 1 without a decoder, else the failed send's result.
  // Takes the decoder lock, then each queue lock in turn.
  int32_t flushMessageQueues() {
    return run([&](ProtocolDecoder* d) { return self().messages_.flush(d); });
  }

 protected:
  DecoderOperations() = default;
  ~DecoderOperations() = default;

 private:
  Link& self() { return static_cast<Link&>(*this); }
  template <class F>
  int32_t run(F f) {
    return self().withDecoder(f);
  }
};

// A decoder in front of a real one, so that a test can replace a few operations (a connected TCP
// stream, a recorded version list) and keep the real behaviour of the rest.
//
// It shares the real decoder's reply status (ProtocolDecoderBase), so the status setters need no
// forwarding: what the link object records here is what the real decoder's replies carry. Every
// operation a generation implements itself is handed on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netcomm/decoders/ProtocolDecoderBase.h"

// Forwards to the decoder it owns. The constructor needs a non-null inner: the base part is
// initialized first, from *inner, and only then does inner_ take the pointer over. An inner that
// does not derive from ProtocolDecoderBase makes the reference cast throw std::bad_cast. The inner
// decoder works on itself and not through this wrapper, so an operation overridden in a subclass
// changes what the wrapper's callers see, while the inner decoder goes on using its own version.
class DelegatingDecoder : public ProtocolDecoderBase {
 public:
  // inner: a decoder the factory made (every one derives from ProtocolDecoderBase).
  explicit DelegatingDecoder(std::unique_ptr<ProtocolDecoder> inner)
      : ProtocolDecoderBase(dynamic_cast<ProtocolDecoderBase&>(*inner)),
        inner_(std::move(inner)),
        innerBase_(static_cast<ProtocolDecoderBase*>(inner_.get())) {}

  // clang-format off
  int32_t getCommProtocolVersion() override { return inner_->getCommProtocolVersion(); }
  bool isTcpConnected() override { return inner_->isTcpConnected(); }
  // The callback is handed straight to the inner decoder and no copy is kept here, so a subclass
  // that wants to see the events has to wrap the callback before passing it on.
  void setEventCallback(EventCallback callback) override { inner_->setEventCallback(callback); }
  void setAllowedTcpPeer(uint32_t address) override { inner_->setAllowedTcpPeer(address); }
  // The packet is decoded into the inner decoder's state alone. The getters that follow must
  // therefore ask the inner decoder as well; one answered from this object would not reflect the
  // packet.
  bool decodePacket(const uint8_t* data, uint32_t length) override { return inner_->decodePacket(data, length); }
  bool isVersionRequest() override { return inner_->isVersionRequest(); }
  bool isRebootRequest() override { return inner_->isRebootRequest(); }
  bool isRestartCodeRequest() override { return inner_->isRestartCodeRequest(); }
  bool isFieldAttached() override { return inner_->isFieldAttached(); }
  bool isEnabled() override { return inner_->isEnabled(); }
  bool isEStopped() override { return inner_->isEStopped(); }
  uint16_t getSequenceNumber() override { return inner_->getSequenceNumber(); }
  bool isAutonomous() override { return inner_->isAutonomous(); }
  bool isTest() override { return inner_->isTest(); }
  uint8_t getAllianceStation() override { return inner_->getAllianceStation(); }
  bool getDateTime(uint32_t* seconds, uint32_t* microseconds) override { return inner_->getDateTime(seconds, microseconds); }
  bool getTimeZone(std::string& name) override { return inner_->getTimeZone(name); }
  float getMatchTime() override { return inner_->getMatchTime(); }
  bool getRequestBit4() override { return inner_->getRequestBit4(); }
  void getMatchInfo(std::string& eventName, int32_t* matchType, uint16_t* matchNumber, uint8_t* replayNumber) override { inner_->getMatchInfo(eventName, matchType, matchNumber, replayNumber); }
  std::vector<uint8_t> getGameSpecificData() override { return inner_->getGameSpecificData(); }
  // One call here makes exactly one call there. Keep it so for the take operations: where reading
  // uses up the value, a second call would lose it for the link object.
  bool takeResyncFlag() override { return inner_->takeResyncFlag(); }
  void getLatestControlPacket(void* buffer, int32_t* length) override { inner_->getLatestControlPacket(buffer, length); }
  // The inner decoder fills the reply, so a test that overrides a getter here does not alter the
  // reply's contents by that.
  void buildReply(uint8_t* buffer, int32_t* length) override { inner_->buildReply(buffer, length); }
  // The one operation forwarded through innerBase_ and not through inner_.
  void userCodeStopped() override { innerBase_->userCodeStopped(); }
  int32_t setErrorData(const char* data, int32_t length) override { return inner_->setErrorData(data, length); }
  void setCPULoad(const double* loads, uint32_t cpuCount) override { inner_->setCPULoad(loads, cpuCount); }
  void setPDPStatus(uint8_t devid, const uint8_t* data, uint8_t size) override { inner_->setPDPStatus(devid, data, size); }
  void setPDPEnergy(uint8_t devid, const uint8_t* data) override { inner_->setPDPEnergy(devid, data); }
  uint8_t getPDPType() override { return inner_->getPDPType(); }
  void setCANStats(float busUtilization, uint32_t busOffCount, uint32_t txFullCount, uint8_t receiveErrorCount, uint8_t transmitErrorCount) override { inner_->setCANStats(busUtilization, busOffCount, txFullCount, receiveErrorCount, transmitErrorCount); }
  int32_t setDisableCount(uint16_t watchdogExpirations, uint16_t inputPowerFaults) override { return inner_->setDisableCount(watchdogExpirations, inputPowerFaults); }
  int32_t setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V, uint16_t faults3V3) override { return inner_->setUserRailFaultCount(faults6V, faults5V, faults3V3); }
  int32_t setUserRailFaultDelta(uint16_t first, uint8_t second, uint8_t third, uint8_t fourth) override { return inner_->setUserRailFaultDelta(first, second, third, fourth); }
  int32_t setVersion(uint32_t deviceId, const std::string& name, const std::string& version) override { return inner_->setVersion(deviceId, name, version); }
  // A usual place to intervene: a subclass can hold or record the line first and then call inner_
  // itself, as a gate in front of the real send does.
  int32_t sendConsoleLine(double timestamp, uint16_t sequence, const std::string& line) override { return inner_->sendConsoleLine(timestamp, sequence, line); }
  void takeConsoleLines(std::vector<ConsoleLine>& lines) override { inner_->takeConsoleLines(lines); }
  int32_t sendError(double timestamp, uint16_t sequence, uint8_t isError, int32_t errorCode, bool fbCode, const std::string& details, const std::string& location, const std::string& callStack) override { return inner_->sendError(timestamp, sequence, isError, errorCode, fbCode, details, location, callStack); }
  int32_t sendUsage(uint32_t driverStationAddress, uint16_t teamNumber, const char* text, uint32_t length) override { return inner_->sendUsage(driverStationAddress, teamNumber, text, length); }
  // maxCount is the room in the caller's array and goes on unchanged, since the inner decoder does
  // the writing and has to keep within it.
  void getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) override { inner_->getJoystickAxes(joystick, axes, maxCount); }
  uint32_t getJoystickButtons(uint8_t joystick, uint8_t* count) override { return inner_->getJoystickButtons(joystick, count); }
  void getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount) override { inner_->getJoystickPOVs(joystick, povs, maxCount); }
  void setJoystickOutputs(uint8_t joystick, uint32_t outputs, uint16_t leftRumble, uint16_t rightRumble) override { inner_->setJoystickOutputs(joystick, outputs, leftRumble, rightRumble); }
  // Pointers are passed on unchecked, so what a null output means is up to the inner decoder.
  bool getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type, char* name, uint8_t* axisCount, uint8_t* axisTypes, uint8_t* buttonCount, uint8_t* povCount) override { return inner_->getJoystickDesc(joystick, isXbox, type, name, axisCount, axisTypes, buttonCount, povCount); }
  // clang-format on

 protected:
  // Protected so that a subclass can forward to it or cast it to the concrete generation. It must
  // stay declared before innerBase_, because members are initialized in the order of their
  // declaration and innerBase_ is taken from it.
  std::unique_ptr<ProtocolDecoder> inner_;

 private:
  // The same object as inner_, not owned. It is set once in the constructor, so a subclass that
  // replaced inner_ would leave it dangling.
  ProtocolDecoderBase* innerBase_;
};

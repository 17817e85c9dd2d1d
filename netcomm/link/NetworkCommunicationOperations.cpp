// The operations robot programs call: those that read or feed the decoder, their console lines and
// errors, and their usage reports. Each decoder operation holds decoderLock from reading the decoder
// pointer until its decoder call returns (withDecoder), so a lost link cannot delete the decoder
// under it; without a decoder it answers kNoDecoder with the outputs listed in the header.
#include <algorithm>
#include <cstring>

#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/link/TargetClass.h"

using vq::zel::osdep::MutexGuard;

namespace {
// Status for a missing decoder or missing data.
constexpr int32_t kNoDecoder = -44018;

// Joystick axes or POVs: values[0] receives the count, the values follow; without a decoder the
// count is 0.
using JoystickValueReader = void (ProtocolDecoder::*)(uint8_t, int16_t*, uint8_t);
int32_t ReadJoystickValues(NetworkCommunication& link, JoystickValueReader read, uint8_t joystick,
                           int16_t* values, uint8_t maxCount) {
  return link.withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr) {
      if (values != nullptr) values[0] = 0;
      return kNoDecoder;
    }
    if (values != nullptr) (d->*read)(joystick, values, maxCount);
    return 0;
  });
}

}  // namespace

int32_t NetworkCommunication::getAllianceStation(int32_t* station) {
  return withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr || station == nullptr) return kNoDecoder;
    *station = d->getAllianceStation();
    return 0;
  });
}

int32_t NetworkCommunication::getMatchTime(float* seconds) {
  return withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr) {
      if (seconds != nullptr) *seconds = -1.0f;
      return kNoDecoder;
    }
    if (seconds != nullptr) *seconds = d->getMatchTime();
    return 0;
  });
}

int32_t NetworkCommunication::getJoystickAxes(uint8_t joystick, int16_t* axes, uint8_t maxCount) {
  return ReadJoystickValues(*this, &ProtocolDecoder::getJoystickAxes, joystick, axes, maxCount);
}

int32_t NetworkCommunication::getJoystickButtons(uint8_t joystick, uint32_t* buttons,
                                                 uint8_t* count) {
  return withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr) {
      if (count != nullptr) *count = 0;
      return kNoDecoder;
    }
    if (buttons != nullptr) {
      uint8_t ignored = 0;
      *buttons = d->getJoystickButtons(joystick, count != nullptr ? count : &ignored);
    }
    return 0;
  });
}

int32_t NetworkCommunication::getJoystickPOVs(uint8_t joystick, int16_t* povs, uint8_t maxCount) {
  return ReadJoystickValues(*this, &ProtocolDecoder::getJoystickPOVs, joystick, povs, maxCount);
}

int32_t NetworkCommunication::setJoystickOutputs(uint8_t joystick, uint32_t outputs,
                                                 uint16_t leftRumble, uint16_t rightRumble) {
  return withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr) return kNoDecoder;
    d->setJoystickOutputs(joystick, outputs, leftRumble, rightRumble);
    return 0;
  });
}

int32_t NetworkCommunication::getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                                              char* name, uint8_t* axisCount, uint8_t* axisTypes,
                                              uint8_t* buttonCount, uint8_t* povCount) {
  return withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr) {
      // axisTypes stays as it is.
      for (uint8_t* p : {isXbox, type, axisCount, buttonCount, povCount}) {
        if (p != nullptr) *p = 0;
      }
      if (name != nullptr) name[0] = '\0';
      return kNoDecoder;
    }
    // The decoders write axis types only through a given axisCount; without one nothing is copied.
    uint8_t noRoom = 0;
    bool found =
        d->getJoystickDesc(joystick, isXbox, type, name, axisCount != nullptr ? axisCount : &noRoom,
                           axisTypes, buttonCount, povCount);
    return found ? 0 : kNoDecoder;
  });
}

int32_t NetworkCommunication::getPDPType(uint8_t* type) {
  return withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr) {
      if (type != nullptr) *type = 0;
      return kNoDecoder;
    }
    if (type != nullptr) *type = d->getPDPType();
    return 0;
  });
}

int32_t NetworkCommunication::getMatchInfo(char* eventName, int32_t* matchType,
                                           uint16_t* matchNumber, uint8_t* replayNumber,
                                           std::vector<uint8_t>& gameData) {
  return withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr) return kNoDecoder;
    std::string name;
    int32_t type = 0;
    uint16_t number = 0;
    uint8_t replay = 0;
    d->getMatchInfo(name, &type, &number, &replay);
    if (eventName != nullptr) {
      // The driver station sends at most 255 bytes; anything longer is cut, never overrun.
      const size_t n = std::min(name.size(), kNameCapacity - 1);
      std::memcpy(eventName, name.data(), n);
      eventName[n] = '\0';
    }
    if (matchType != nullptr) *matchType = type;
    if (matchNumber != nullptr) *matchNumber = number;
    if (replayNumber != nullptr) *replayNumber = replay;
    gameData = d->getGameSpecificData();
    return 0;
  });
}

void NetworkCommunication::getLatestUDPControlPacket(void* buffer, int32_t* length) {
  withDecoder([&](ProtocolDecoder* d) {
    if (d != nullptr) d->getLatestControlPacket(buffer, length);
  });
}

int32_t NetworkCommunication::setErrorData(const char* data, int32_t length, int32_t /*waitMs*/) {
  return withDecoder([&](ProtocolDecoder* d) {
    if (d == nullptr) return 1;
    return d->setErrorData(data, length);
  });
}

void NetworkCommunication::setCANStats(float busUtilization, uint32_t busOffCount,
                                       uint32_t txFullCount, uint8_t receiveErrorCount,
                                       uint8_t transmitErrorCount) {
  withDecoder([&](ProtocolDecoder* d) {
    if (d != nullptr) {
      d->setCANStats(busUtilization, busOffCount, txFullCount, receiveErrorCount,
                     transmitErrorCount);
    }
  });
}

void NetworkCommunication::setPDPStatus(uint8_t devid, const std::string& data, uint8_t size) {
  // A size larger than the bytes received is cut to them: the decoder must not read past the data.
  const uint8_t n = static_cast<uint8_t>(std::min<size_t>(size, data.size()));
  withDecoder([&](ProtocolDecoder* d) {
    if (d != nullptr) d->setPDPStatus(devid, reinterpret_cast<const uint8_t*>(data.data()), n);
  });
}

void NetworkCommunication::setPDPEnergy(uint8_t devid, const std::string& data) {
  // The decoder reads 8 bytes; a shorter block cannot be completed with anything true.
  if (data.size() < 8) return;
  withDecoder([&](ProtocolDecoder* d) {
    if (d != nullptr) d->setPDPEnergy(devid, reinterpret_cast<const uint8_t*>(data.data()));
  });
}

int32_t NetworkCommunication::setStatusData(float /*battery*/, uint8_t /*dsDigitalOut*/,
                                            uint8_t /*updateNumber*/, const char* /*userDataHigh*/,
                                            int32_t /*userDataHighLength*/,
                                            const char* /*userDataLow*/,
                                            int32_t /*userDataLowLength*/, int32_t /*waitMs*/) {
  const int32_t status = fpga_.getFpgaStatus();
  return status < 0 ? status : 0;
}

int32_t NetworkCommunication::getCommProtocolVersion() {
  return withDecoder(
      [](ProtocolDecoder* d) { return d != nullptr ? d->getCommProtocolVersion() : -1; });
}

int32_t NetworkCommunication::sendConsoleLine(const std::string& line) {
  MutexGuard guard(decoderLock_);
  return messages_.sendConsoleLine(decoder_.get(), line);
}

int32_t NetworkCommunication::sendError(bool isError, int32_t errorCode, bool fbCode,
                                        const std::string& details, const std::string& location,
                                        const std::string& callStack) {
  MutexGuard guard(decoderLock_);
  return messages_.sendError(decoder_.get(), isError, errorCode, fbCode, details, location,
                             callStack);
}

int32_t NetworkCommunication::flushMessageQueues() {
  MutexGuard guard(decoderLock_);
  return messages_.flush(decoder_.get());
}

int32_t NetworkCommunication::getTargetClass() const { return nLoadOut::getTargetClass(); }

uint32_t NetworkCommunication::reportUsage(int32_t resource, uint8_t instance, uint8_t context,
                                           const char* feature) {
  return nUsageReporting::report(resource, instance, context, feature);
}

void NetworkCommunication::initUsageReporting(uint32_t driverStationAddress) {
  usage_.initUsageReporting(driverStationAddress);
}

void NetworkCommunication::scheduleUsageReport() {
  if (!state_.fieldAttached()) return;
  // The mode of the packet that enables the robot (see handleRequests).
  usage_.schedule(decoder_ ? decoder_->isAutonomous() : state_.autonomous());
}

void NetworkCommunication::checkUsageReportDue() {
  if (usage_.checkDue()) delivery_.markUsageReport();
}

void DecoderEventCallback(uint32_t mask) {
  if (NetworkCommunication::hasInstance()) {
    NetworkCommunication::getInstance()->signalTcpDataEvents(static_cast<int32_t>(mask));
  }
}

// The operations robot programs call that only the daemon has: those that feed the decoder with the
// controller's figures, and usage reports (the ones shared with the desktop link, console lines and
// errors among them, are DecoderOperations.h). Each decoder operation holds decoderLock from reading
// the decoder pointer until its decoder call returns (withDecoder), so a lost link cannot delete the
// decoder under it.
#include <algorithm>

#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/link/TargetClass.h"

void NetworkCommunication::getLatestUDPControlPacket(void* buffer, int32_t* length) {
  withDecoder([&](ProtocolDecoder* d) {
    if (d != nullptr) d->getLatestControlPacket(buffer, length);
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

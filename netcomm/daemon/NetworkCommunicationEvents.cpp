// Placeholder: no event is ever registered or fired yet.
#include "NetworkCommunication.h"
#include "vq/zel/osdep/Sleep.h"

void NetworkCommunication::setEvent(const QMTNetComm_Event& /*event*/) {}

bool NetworkCommunication::fireEvent(int8_t /*type*/, int32_t /*name*/, double /*timestamp*/,
                                     int32_t /*mask*/) {
  return false;
}

void NetworkCommunication::signalNewDataEvents() {}

void NetworkCommunication::signalTcpDataEvents(int32_t /*mask*/) {}

void NetworkCommunication::checkEvent(std::vector<QMTNetComm_Event>& result, int32_t /*maxAgeMs*/) {
  result.clear();
  vq::zel::osdep::SleepMilliseconds(1000);
}

void DecoderEventCallback(uint32_t /*mask*/) {}

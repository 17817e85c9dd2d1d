// Placeholder: reports are accepted and dropped; no report is ever due.
#include "UsageReporting.h"

#include "NetworkCommunication.h"

uint32_t nUsageReporting::report(int32_t /*resource*/, uint8_t /*instance*/, uint8_t /*context*/,
                                 const char* /*feature*/) {
  return 0;
}

void NetworkCommunication::initUsageReporting(uint32_t /*driverStationAddress*/) {}

void NetworkCommunication::scheduleUsageReport() {}

void NetworkCommunication::sendUsageReport(ProtocolDecoder* /*decoder*/) {}

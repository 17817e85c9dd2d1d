// The link object's calls into the parts of the daemon that are not in this build yet: robot-program
// messages and events, usage reporting, the watchdog feed, the FPGA fault counters and the radio-ping
// thread. Each keeps the signature and the place in the network thread's pass that the finished part
// needs, and does what the daemon does when that part has nothing to do: no queued messages, no
// registered events, no report due, no feed, no counters, no radio report.
#include "NetworkCommunication.h"
#include "vq/zel/osdep/Sleep.h"

int32_t NetworkCommunication::flushMessageQueues() {
  return withDecoder([](ProtocolDecoder* d) { return d != nullptr ? 0 : 1; });
}

void NetworkCommunication::signalNewDataEvents() {}

void DecoderEventCallback(uint32_t /*mask*/) {}

void NetworkCommunication::initUsageReporting(uint32_t /*driverStationAddress*/) {}

void NetworkCommunication::scheduleUsageReport() {}

void NetworkCommunication::sendUsageReport(ProtocolDecoder* /*decoder*/) {}

void NetworkCommunication::sendSecondsSinceReboot() {}

void NetworkCommunication::sendFpgaCounters() {}

void NetworkCommunication::feedWatchdog() {}

int32_t NetworkCommunication::radioLinkLoop() {
  // Short sleeps keep the destructor's join quick.
  while (pingRunning_) vq::zel::osdep::SleepMilliseconds(100);
  return 0;
}

// Placeholder: no radio sampling and no warnings yet.
#include "NetworkCommunication.h"
#include "vq/zel/osdep/Sleep.h"

int32_t NetworkCommunication::radioLinkLoop() {
  // Short sleeps keep the destructor's join quick.
  while (pingRunning_) vq::zel::osdep::SleepMilliseconds(100);
  return 0;
}

void NetworkCommunication::readRadioCarrier() {}

void NetworkCommunication::sendRadioEvents() {}

void NetworkCommunication::sendSecondsSinceReboot() {}

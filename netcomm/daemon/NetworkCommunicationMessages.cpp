// Placeholder: messages are not queued yet; without a decoder a message is lost.
#include "NetworkCommunication.h"

uint16_t NetworkCommunication::nextSequenceNumber() { return 1; }

int32_t NetworkCommunication::sendConsoleLine(const std::string& /*line*/) { return 0; }

int32_t NetworkCommunication::sendError(bool /*isError*/, int32_t /*errorCode*/, bool /*fbCode*/,
                                        const std::string& /*details*/,
                                        const std::string& /*location*/,
                                        const std::string& /*callStack*/) {
  return 0;
}

int32_t NetworkCommunication::flushMessageQueues() {
  return withDecoder([](ProtocolDecoder* d) { return d != nullptr ? 0 : 1; });
}

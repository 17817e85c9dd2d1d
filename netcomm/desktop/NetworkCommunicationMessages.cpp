// The program's console lines and errors (RobotMessages.h: sequence numbers, queues and their
// bounds, shared with the daemon's link), and the send thread that makes every TCP send following an
// accepted packet, so that a send stalled by clients that do not read never holds a reply.
//
// decoderLock is held from drawing a message's number until it is sent or queued, so two program
// threads sending at once cannot swap their order.
#include "netcomm/desktop/NetworkCommunication.h"

#include <mutex>

#include "netcomm/desktop/UsageReporting.h"

namespace {

using Guard = std::lock_guard<vq::zel::osdep::win::MutexHandle>;

// The send thread wakes this often to see whether it must stop.
constexpr uint32_t kDeliveryWaitMs = 1000;

}  // namespace

int32_t NetworkCommunication::sendConsoleLine(const std::string& line) {
  Guard decoderGuard(decoderLock_);
  return messages_.sendConsoleLine(decoder_.get(), line);
}

int32_t NetworkCommunication::sendError(bool isError, int32_t errorCode, bool fbCode,
                                        const std::string& details, const std::string& location,
                                        const std::string& callStack) {
  Guard decoderGuard(decoderLock_);
  return messages_.sendError(decoder_.get(), isError, errorCode, fbCode, details, location,
                             callStack);
}

int32_t NetworkCommunication::flushMessageQueues() {
  Guard decoderGuard(decoderLock_);
  return messages_.flush(decoder_.get());
}

uint32_t NetworkCommunication::deliveryLoop() {
  delivery_.run(deliveryRunning_, kDeliveryWaitMs, [this] { deliverPending(); });
  return 0;
}

void NetworkCommunication::deliverPending() {
  const LinkDelivery::Due due = delivery_.take();
  Guard guard(decoderLock_);
  ProtocolDecoder* decoder = decoder_.get();
  if (decoder == nullptr) return;
  if (due.usageReport) DesktopUsageReports::instance().send(decoder);
  delivery_.setWarningsRefused(offerPendingWarning(decoder));
  if (messages_.queuedConsoleLines() + messages_.queuedErrors() != 0) messages_.flush(decoder);
}

// The send thread that makes every TCP send following an accepted packet, so that a send stalled by
// clients that do not read never holds a reply. The program's console lines and errors are
// DecoderOperations.h (RobotMessages.h: sequence numbers, queues and their bounds), shared with the
// daemon's link.
#include "netcomm/desktop/NetworkCommunication.h"

#include <mutex>

#include "netcomm/desktop/UsageReporting.h"

namespace {

using Guard = std::lock_guard<vq::zel::osdep::win::MutexHandle>;

}  // namespace

uint32_t NetworkCommunication::deliveryLoop() {
  delivery_.run(deliveryRunning_, [this] { deliverPending(); });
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

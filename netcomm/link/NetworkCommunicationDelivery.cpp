// The delivery thread: every TCP send that follows an accepted packet.
//
// The network thread marks what is due and wakes this thread; it never waits for a send itself. The
// file reads of the version list and the usage report line are made here too, before decoderLock is
// taken, so robot programs that print wait only for the sends.
#include <vector>

#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/link/VersionList.h"

using vq::zel::osdep::MutexGuard;

namespace {

// The thread wakes this often to see whether it must stop.
constexpr uint32_t kDeliveryWaitMs = 1000;

}  // namespace

int32_t NetworkCommunication::deliveryLoop() {
  while (deliveryRunning_) {
    if (!deliverySignal_.Wait(kDeliveryWaitMs) || !deliveryRunning_) continue;
    // Read first: a packet accepted during the pass wakes the thread for another one.
    const uint64_t accepted = acceptedPackets_.load();
    deliverPending();
    deliveredPackets_.store(accepted);
  }
  return 0;
}

void NetworkCommunication::deliverPending() {
  std::vector<VersionEntry> versions;
  if (versionListDue_.exchange(false)) versions = nVersionList::CollectVersionList();
  const bool countersDue = fpgaCountersDue_.exchange(false);
  UsageReport usage;
  const bool usageDue = usageReportDue_.exchange(false);
  if (usageDue) usage = buildUsageReport();

  MutexGuard guard(decoderLock_);
  ProtocolDecoder* decoder = decoder_.get();
  if (decoder == nullptr) return;
  for (const VersionEntry& entry : versions) {
    decoder->setVersion(entry.deviceId, entry.name, entry.version);
  }
  if (countersDue) sendFpgaCounters(decoder);
  // Not repeated when the decoder could not deliver it; the next enabling on the field sends again.
  if (usageDue) {
    decoder->sendUsage(usage.address, usage.team, usage.line.data(),
                       static_cast<uint32_t>(usage.line.size()));
  }
  if (queuedConsoleLines() + queuedErrors() != 0) flushMessageQueues();
  flushPendingWarnings(decoder);
}

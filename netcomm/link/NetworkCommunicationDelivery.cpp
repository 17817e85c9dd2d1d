// The delivery thread (LinkDelivery.h): every TCP send that follows an accepted packet.
#include <vector>

#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/link/VersionList.h"

using vq::zel::osdep::MutexGuard;

int32_t NetworkCommunication::deliveryLoop() {
  delivery_.run(deliveryRunning_, [this] { deliverPending(); });
  return 0;
}

void NetworkCommunication::deliverPending() {
  const LinkDelivery::Due due = delivery_.take();
  std::vector<VersionEntry> versions;
  if (due.versionList) versions = nVersionList::CollectVersionList();
  UsageReport usage;
  if (due.usageReport) usage = usage_.build();

  MutexGuard guard(decoderLock_);
  ProtocolDecoder* decoder = decoder_.get();
  if (decoder == nullptr) return;
  for (const VersionEntry& entry : versions) {
    decoder->setVersion(entry.deviceId, entry.name, entry.version);
  }
  if (due.fpgaCounters) fpga_.sendFpgaCounters(decoder);
  // Not repeated when the decoder could not deliver it; the next enabling on the field sends again.
  if (due.usageReport) {
    decoder->sendUsage(usage.address, usage.team, usage.line.data(),
                       static_cast<uint32_t>(usage.line.size()));
  }
  if (messages_.queuedConsoleLines() + messages_.queuedErrors() != 0) messages_.flush(decoder);
  delivery_.setWarningsRefused(radio_.flushPendingWarnings(decoder));
}

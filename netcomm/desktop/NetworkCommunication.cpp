// Construction, the receive thread's loop over the shared intake (StationIntake.h), what a lock and a
// lost link mean for the desktop link, and the replies.
#include "netcomm/desktop/NetworkCommunication.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "netcomm/desktop/UsageReporting.h"

namespace {

using Guard = std::lock_guard<vq::zel::osdep::win::MutexHandle>;

// The design notes' rule applies: the thread class raises it to what the platform needs.
constexpr uint32_t kThreadStack = 20000;
constexpr const char* kThreadName = "QMT NetworkCommunication Thread";
constexpr const char* kDeliveryThreadName = "QMT NetworkCommunication Send Thread";
// An uptime warning that the decoder refused (no TCP client yet) is offered again as soon as TCP data
// arrives (onTcpData), else after this many accepted packets (5 s at the station's 50 Hz): each
// offer wakes the send thread, which costs the reply path more than a call on the receive thread.
constexpr uint64_t kRefusedWarningPackets = 250;

}  // namespace

namespace {

NetworkCommunication::Settings Completed(NetworkCommunication::Settings settings) {
  if (settings.clock == nullptr) settings.clock = GetDesktopSeconds;
  if (settings.decoderFactory == nullptr) settings.decoderFactory = ProtocolDecoder::create;
  return settings;
}

}  // namespace

NetworkCommunication::NetworkCommunication(const Settings& settings)
    : settings_(Completed(settings)), messages_(settings_.clock) {
  intake_.reset(new StationIntake(*this, messages_, settings_.controlPort,
                                  settings_.secondaryControlPort, settings_.clock,
                                  settings_.decoderFactory));
  startTime_ = now();
  deliveryThread_.reset(new LinkThread(this, &NetworkCommunication::deliveryLoop));
  try {
    deliveryThread_->Start(kDeliveryThreadName, 0);
  } catch (const std::exception&) {
    deliveryThread_.reset();
  }
  thread_.reset(new LinkThread(this, &NetworkCommunication::communicationLoop));
  try {
    thread_->Start(kThreadName, kThreadStack);
  } catch (const std::exception&) {
    // No export reports a thread failure: the object answers without a driver station.
    thread_.reset();
  }
}

NetworkCommunication::~NetworkCommunication() {
  intake_->stop(running_, thread_);
  delivery_.stop(deliveryRunning_, deliveryThread_);
  intake_.reset();
  deleteDecoder();
}

uint16_t NetworkCommunication::boundControlPort() const {
  return intake_->socket().boundControlPort();
}

uint16_t NetworkCommunication::boundSecondaryControlPort() const {
  return intake_->socket().boundSecondaryControlPort();
}

uint32_t NetworkCommunication::communicationLoop() {
  intake_->socket().configureReceiveSockets();
  while (running_) {
    // Only this thread deletes the decoder, so it uses it during the pass without decoderLock.
    if (intake_->receive(fieldAttached_)) {
      afterAcceptedPacket(intake_->lockedNow());
    } else {
      intake_->checkLinkLoss();
    }
    ++passes_;
  }
  return 0;
}

void NetworkCommunication::installDecoder(std::unique_ptr<ProtocolDecoder> decoder) {
  // Only this thread writes decoder_, so it takes decoderLock only to change it: an export holding
  // the lock through a slow TCP send must not delay every datagram.
  if (decoder) decoder->setEventCallback(DecoderEventCallback);
  Guard guard(decoderLock_);
  decoder_ = std::move(decoder);
  delivery_.setWarningsRefused(false);
}

void NetworkCommunication::afterAcceptedPacket(bool firstPacket) {
  delivery_.packetAccepted();
  handleRequests();
  if (firstPacket) lockStation(intake_->address());
  intake_->packetAnswered(now());
  updateDecoderState();
  sendReply();
  if (usageReportDue()) delivery_.markUsageReport();
  countPacketForHeartbeat();
  decoder_->setBatteryVoltage(batteryVoltage_);
  // The usage report, the uptime warning and queued messages go out on the send thread: their TCP
  // sends wait behind a program's stalled send, and must not hold the next reply.
  bool warning;
  {
    std::lock_guard<std::mutex> hold(warningLock_);
    warning = !pendingWarning_.empty();
  }
  delivery_.offer(delivery_.warningsDue(warning, kRefusedWarningPackets) ||
                  messages_.maybeQueued());
}

void NetworkCommunication::lockStation(uint32_t address) {
  decoder_->setAllowedTcpPeer(address);
  intake_->socket().setReplyAddress(address, settings_.replyPort);
  DesktopUsageReports::instance().setDestination(address, 0);
  DesktopUsageReports::instance().report(0, 4, 0, nullptr);
  stationAttached_ = true;
  postUptimeWarning();
}

void NetworkCommunication::linkLost() {
  stationAttached_ = false;
  std::lock_guard<std::mutex> hold(warningLock_);
  pendingWarning_.clear();
}

void NetworkCommunication::sendReply() {
  uint8_t reply[kReplyCapacity];
  int32_t length = kReplyCapacity;
  {
    Guard guard(replyLock_);
    decoder_->buildReply(reply, &length);
  }
  if (length <= 0 || length > kReplyCapacity) return;
  intake_->socket().sendReply(reply, static_cast<size_t>(length));
}

void NetworkCommunication::postUptimeWarning() {
  char text[256];
  std::snprintf(text, sizeof text, "Warning <Code> 44007 <secondsSinceReboot> %0.3f\n",
                now() - startTime_);
  std::lock_guard<std::mutex> hold(warningLock_);
  pendingWarning_ = text;
}

bool NetworkCommunication::offerPendingWarning(ProtocolDecoder* decoder) {
  std::string warning;
  {
    std::lock_guard<std::mutex> hold(warningLock_);
    warning = pendingWarning_;
  }
  if (warning.empty()) return false;
  if (decoder->setErrorData(warning.data(), static_cast<int32_t>(warning.size())) != 0) return true;
  std::lock_guard<std::mutex> hold(warningLock_);
  // A link lost meanwhile cleared it, or a new station posted its own.
  if (pendingWarning_ == warning) pendingWarning_.clear();
  return false;
}

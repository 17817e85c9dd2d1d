// Construction and destruction of the link object, the network thread's loop, the link's lock to one
// driver station and its loss, and the replies.
#include "netcomm/link/NetworkCommunication.h"

#include <cstdio>
#include <cstdlib>

#include "netcomm/decoders/DriverStationSocket.h"
#include "netcomm/link/SystemActions.h"
#include "vq/zel/osdep/Sleep.h"

using vq::zel::osdep::MutexGuard;

namespace {

constexpr uint32_t kNetworkThreadStack = 20000;
// Warnings that the decoder refused are offered again after this many accepted packets.
constexpr uint64_t kRefusedWarningPackets = 8;

static_assert(NetworkCommunication::kMaxDatagram == DriverStationSocket::kMaxDatagram,
              "the link states its socket's datagram size");
static_assert(NetworkCommunication::kMaxDatagramsPerPass ==
                  DriverStationSocket::kMaxDatagramsPerPass,
              "the link states its socket's bound per pass");

}  // namespace

NetworkCommunication* NetworkCommunication::instance_ = nullptr;
NetworkCommunication::Settings NetworkCommunication::pendingSettings_;

void NetworkCommunication::setSettings(const Settings& settings) { pendingSettings_ = settings; }

NetworkCommunication* NetworkCommunication::getInstance() {
  if (instance_ == nullptr) instance_ = new NetworkCommunication(pendingSettings_);
  return instance_;
}

bool NetworkCommunication::hasInstance() { return instance_ != nullptr; }

namespace {

NetworkCommunication::Settings Completed(NetworkCommunication::Settings settings) {
  if (settings.clock == nullptr) settings.clock = GetMonotonicSeconds;
  if (settings.decoderFactory == nullptr) settings.decoderFactory = ProtocolDecoder::create;
  return settings;
}

}  // namespace

NetworkCommunication::NetworkCommunication(const Settings& settings)
    : settings_(Completed(settings)),
      actions_(settings.actions != nullptr ? settings.actions : &GetDefaultSystemActions()),
      status_(settings_.memInfoPath),
      messages_(settings_.clock),
      events_(settings_.clock),
      radio_(settings_.clock, settings_.carrierPath),
      usage_(settings_.clock, settings_.hostNameSource) {
  // The constructor runs inside getInstance: other code reached from here (the FPGA creation)
  // may already ask for the instance.
  instance_ = this;

  intake_.reset(new StationIntake(*this, messages_, settings_.controlPort,
                                  settings_.secondaryControlPort, settings_.clock,
                                  settings_.decoderFactory));

  startTime_ = now();
  fpga_.createFpgaObjects();
  ::setenv("TZ", "UTC", 1);
  if (fpga_.getFpgaStatus() < 0) fpga_.releaseFpgaObjects();

  pingThread_.reset(new LinkThread(this, &NetworkCommunication::radioLinkLoop));
  pingThread_->Start("qmt_png_rdio", 0);
  deliveryThread_.reset(new LinkThread(this, &NetworkCommunication::deliveryLoop));
  deliveryThread_->Start("qmt_net_send", 0);
  networkThread_.reset(new LinkThread(this, &NetworkCommunication::communicationLoop));
  networkThread_->Start("qmt_net_comm", kNetworkThreadStack);
}

NetworkCommunication::~NetworkCommunication() {
  if (pingThread_) {
    pingRunning_ = false;
    pingThread_->Join();
    pingThread_.reset();
  }
  intake_->stop(networkRunning_, networkThread_);
  delivery_.stop(deliveryRunning_, deliveryThread_);
  intake_.reset();
  deleteDecoder();
  fpga_.releaseFpgaObjects();
  if (instance_ == this) instance_ = nullptr;
}

uint16_t NetworkCommunication::boundControlPort() const {
  return intake_->socket().boundControlPort();
}

uint16_t NetworkCommunication::boundSecondaryControlPort() const {
  return intake_->socket().boundSecondaryControlPort();
}

int32_t NetworkCommunication::communicationLoop() {
  if (fpga_.getFpgaStatus() < 0 || !intake_->socket().receiveSocketsOpen()) {
    vq::zel::osdep::SleepMilliseconds(1000);
    std::printf("ERROR: Network communication failed to initialize!\n");
    while (networkRunning_) vq::zel::osdep::SleepMilliseconds(100);
    return 0;
  }
  intake_->socket().configureReceiveSockets();

  while (networkRunning_) {
    if (receiveAndAnswer()) continue;
    lastLinkCheckTime_ = intake_->checkLinkLoss();
  }
  return 0;
}

bool NetworkCommunication::receiveAndAnswer() {
  // The network thread is the only one that deletes the decoder, so it may use it without the lock.
  if (!intake_->receive(state_.fieldAttached())) return false;
  afterAcceptedPacket(intake_->lockedNow());
  return true;
}

void NetworkCommunication::installDecoder(std::unique_ptr<ProtocolDecoder> decoder) {
  // Only this thread writes decoder_, so it reads it without decoderLock, which it takes only to
  // change it: robot programs that hold the lock while they send must not delay every datagram.
  if (decoder) decoder->setEventCallback(DecoderEventCallback);
  MutexGuard guard(decoderLock_);
  decoder_ = std::move(decoder);
  delivery_.setWarningsRefused(false);
}

void NetworkCommunication::afterAcceptedPacket(bool firstPacket) {
  delivery_.packetAccepted();
  handleRequests();
  if (firstPacket) {
    // The TCP streams serve the locked driver station only.
    decoder_->setAllowedTcpPeer(intake_->address());
    setReplyAddress();
    state_.setDriverStationAttached(true);
    sendSecondsSinceReboot();
  }
  intake_->packetAnswered(now());
  pushStateToDecoder();
  updateStatusData();
  sendReply();
  checkUsageReportDue();
  updateUserCodeHeartbeat();
  updateBatteryVoltage();
  fpga_.recoverFpgaStatus();
  // Queued messages, warnings and whatever was marked due above go out on the delivery thread, which
  // is woken only when there is something to offer: queued lines and errors after every packet,
  // waiting warnings too unless the decoder refused the last one offered (a driver station whose TCP
  // stream is not up yet), which are offered again every kRefusedWarningPackets packets. Nothing here
  // asks the decoder: its TCP state is behind locks that a stalled send can hold.
  const bool messages = messages_.maybeQueued();
  const bool warnings =
      delivery_.warningsDue(radio_.pendingWarningCount() != 0, kRefusedWarningPackets);
  delivery_.offer(messages || warnings);
}

void NetworkCommunication::linkLost() {
  state_.setDriverStationAttached(false);
  radio_.dropPendingWarnings();
  // The next driver station asks for the versions again and must get them.
  {
    MutexGuard guard(state_.stateLock);
    state_.requests.versionsSent = false;
  }
  delivery_.cancelVersionList();
}

void NetworkCommunication::setReplyAddress() {
  intake_->socket().setReplyAddress(intake_->address(), settings_.replyPort);
  initUsageReporting(intake_->address());
}

void NetworkCommunication::sendReply() {
  uint8_t reply[kReplyCapacity];
  int32_t length = kReplyCapacity;
  {
    MutexGuard guard(state_.replyLock);
    decoder_->buildReply(reply, &length);
  }
  if (length > 0 && length <= kReplyCapacity) {
    intake_->socket().sendReply(reply, static_cast<size_t>(length));
  }
}

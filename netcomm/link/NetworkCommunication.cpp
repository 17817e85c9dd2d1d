// Construction and destruction of the link object, the network thread's loop, the link's lock to one
// driver station and its loss, and the replies.
#include "netcomm/link/NetworkCommunication.h"

#include <cstdio>
#include <cstdlib>

#include "netcomm/link/DriverStationSocket.h"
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

  socket_.reset(new DriverStationSocket(settings_.controlPort, settings_.secondaryControlPort));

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
  if (networkThread_) {
    networkRunning_ = false;
    // Ends the thread's wait at once instead of after its 1 s time-out.
    socket_->wake();
    networkThread_->Join();
    networkThread_.reset();
  }
  if (deliveryThread_) {
    deliveryRunning_ = false;
    delivery_.wake();
    deliveryThread_->Join();
    deliveryThread_.reset();
  }
  socket_.reset();
  deleteDecoder();
  fpga_.releaseFpgaObjects();
  if (instance_ == this) instance_ = nullptr;
}

uint16_t NetworkCommunication::boundControlPort() const { return socket_->boundControlPort(); }

uint16_t NetworkCommunication::boundSecondaryControlPort() const {
  return socket_->boundSecondaryControlPort();
}

int32_t NetworkCommunication::communicationLoop() {
  if (fpga_.getFpgaStatus() < 0 || !socket_->receiveSocketsOpen()) {
    vq::zel::osdep::SleepMilliseconds(1000);
    std::printf("ERROR: Network communication failed to initialize!\n");
    while (networkRunning_) vq::zel::osdep::SleepMilliseconds(100);
    return 0;
  }
  socket_->configureReceiveSockets();

  bool firstPacketPending = true;
  while (networkRunning_) {
    if (receiveAndAnswer(firstPacketPending)) {
      firstPacketPending = false;
      continue;
    }
    checkLinkLoss(firstPacketPending);
  }
  return 0;
}

bool NetworkCommunication::receiveAndAnswer(bool firstPacketPending) {
  const DriverStationSocket::Readable which = socket_->waitReadable();
  if (which == DriverStationSocket::Readable::kNone) return false;
  DriverStationSocket::Filter filter;
  filter.address = driverStationAddress_;
  filter.port = driverStationPort_;
  filter.fieldAttached = state_.fieldAttached();
  const bool kept = socket_->drain(which, filter, [this](const DriverStationSocket::Datagram& d) {
    return ensureDecoder(d.bytes, d.length);
  });
  if (!kept) return false;
  // The network thread is the only one that deletes the decoder, so it may use it without the lock.
  const DriverStationSocket::Datagram& datagram = socket_->kept();
  if (!decoder_->decodePacket(datagram.bytes, datagram.length)) return false;
  afterAcceptedPacket(firstPacketPending);
  return true;
}

bool NetworkCommunication::ensureDecoder(const uint8_t* packet, uint32_t length) {
  // Only this thread writes decoder_, so it reads it without decoderLock, which it takes only to
  // install a new decoder: robot programs that hold the lock while they send must not delay every
  // datagram.
  if (!decoder_) {
    std::unique_ptr<ProtocolDecoder> created = settings_.decoderFactory(packet, length);
    if (created) {
      created->setEventCallback(DecoderEventCallback);
      decoderCreatedTime_ = now();
      MutexGuard guard(decoderLock_);
      decoder_ = std::move(created);
    }
  }
  return decoder_ != nullptr;
}

void NetworkCommunication::afterAcceptedPacket(bool firstPacket) {
  delivery_.packetAccepted();
  handleRequests();
  if (firstPacket) {
    // Lock to the sender of the packet just decoded.
    const DriverStationSocket::Datagram& datagram = socket_->kept();
    driverStationAddress_ = datagram.address;
    driverStationPort_ = datagram.port;
    // The TCP streams serve the locked driver station only.
    decoder_->setAllowedTcpPeer(driverStationAddress_);
    setReplyAddress();
    state_.setDriverStationAttached(true);
    sendSecondsSinceReboot();
  }
  lastPacketTime_ = now();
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
      radio_.pendingWarningCount() != 0 &&
      (!delivery_.warningsRefused() || delivery_.acceptedPackets() % kRefusedWarningPackets == 0);
  if (delivery_.anyDue() || messages || warnings) {
    delivery_.wake();
  } else {
    delivery_.skipPass();
  }
}

void NetworkCommunication::checkLinkLoss(bool& firstPacketPending) {
  const double time = now();
  if (!firstPacketPending) {
    if (time - lastPacketTime_ > kLinkTimeout) {
      driverStationPort_ = 0;
      state_.setDriverStationAttached(false);
      driverStationAddress_ = 0;
      deleteDecoder();
      radio_.dropPendingWarnings();
      // The next driver station asks for the versions again and must get them.
      {
        MutexGuard guard(state_.stateLock);
        state_.requests.versionsSent = false;
      }
      delivery_.cancelVersionList();
      firstPacketPending = true;
    }
  } else if (decoder_ && time - decoderCreatedTime_ > kLinkTimeout) {
    // Still unlocked: a decoder that a stray datagram created and that has accepted nothing would
    // otherwise fix the generation until the process ends.
    deleteDecoder();
  }
  lastLinkCheckTime_ = time;
}

void NetworkCommunication::deleteDecoder() {
  MutexGuard guard(decoderLock_);
  decoder_.reset();
  delivery_.setWarningsRefused(false);
}

void NetworkCommunication::setReplyAddress() {
  socket_->setReplyAddress(driverStationAddress_, settings_.replyPort);
  initUsageReporting(driverStationAddress_);
}

void NetworkCommunication::sendReply() {
  uint8_t reply[kReplyCapacity];
  int32_t length = kReplyCapacity;
  {
    MutexGuard guard(state_.replyLock);
    decoder_->buildReply(reply, &length);
  }
  if (length > 0 && length <= kReplyCapacity) {
    socket_->sendReply(reply, static_cast<size_t>(length));
  }
}

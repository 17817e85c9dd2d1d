// Construction, sockets, the network thread's loop and the replies of the link object.
#include "netcomm/link/NetworkCommunication.h"

#include <ace/Handle_Set.h>
#include <ace/OS_NS_sys_select.h>
#include <ace/OS_NS_stropts.h>
#include <ace/Time_Value.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/link/SystemActions.h"
#include "vq/zel/osdep/Sleep.h"

using vq::zel::osdep::MutexGuard;

namespace {

constexpr int kReceiveBufferBytes = 5200;
constexpr uint32_t kNetworkThreadStack = 20000;

// Sockets must not leak into the scripts the daemon starts.
void SetCloseOnExec(ACE_HANDLE handle) {
  if (handle == ACE_INVALID_HANDLE) return;
  int flags = ::fcntl(handle, F_GETFD);
  if (flags >= 0) ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC);
}

bool OpenReceiveSocket(ACE_SOCK_Dgram& socket, uint16_t port) {
  if (socket.open(ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_ANY))) != 0) return false;
  SetCloseOnExec(socket.get_handle());
  return true;
}

uint16_t BoundPort(const ACE_SOCK_Dgram& socket, bool open) {
  if (!open) return 0;
  ACE_INET_Addr local;
  if (socket.get_local_addr(local) != 0) return 0;
  return local.get_port_number();
}

}  // namespace

NetworkCommunication* NetworkCommunication::instance_ = nullptr;
NetworkCommunication::Settings NetworkCommunication::pendingSettings_;

void NetworkCommunication::setSettings(const Settings& settings) { pendingSettings_ = settings; }

NetworkCommunication* NetworkCommunication::getInstance() {
  if (instance_ == nullptr) instance_ = new NetworkCommunication(pendingSettings_);
  return instance_;
}

bool NetworkCommunication::hasInstance() { return instance_ != nullptr; }

NetworkCommunication::NetworkCommunication(const Settings& settings)
    : settings_(settings),
      actions_(settings.actions != nullptr ? settings.actions : &GetDefaultSystemActions()) {
  if (settings_.clock == nullptr) settings_.clock = GetMonotonicSeconds;
  if (settings_.decoderFactory == nullptr) settings_.decoderFactory = ProtocolDecoder::create;
  // The constructor runs inside getInstance: other code reached from here (the FPGA creation)
  // may already ask for the instance.
  instance_ = this;

  if (sendSocket_.open(ACE_Addr::sap_any) == 0) SetCloseOnExec(sendSocket_.get_handle());
  receive1110Open_ = OpenReceiveSocket(receiveSocket1110_, settings_.controlPort);
  receive1115Open_ = OpenReceiveSocket(receiveSocket1115_, settings_.secondaryControlPort);

  startTime_ = now();
  createFpgaObjects();
  ::setenv("TZ", "UTC", 1);
  if (fpgaStatus_ < 0) releaseFpgaObjects();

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
    // An empty datagram to our own socket ends the thread's select at once instead of after its
    // 1 s time-out; the loop drops it unread (it has no sequence number).
    uint16_t port = boundControlPort();
    if (port != 0) sendSocket_.send("", 0, ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK)));
    networkThread_->Join();
    networkThread_.reset();
  }
  if (deliveryThread_) {
    deliveryRunning_ = false;
    wakeDelivery();
    deliveryThread_->Join();
    deliveryThread_.reset();
  }
  receiveSocket1110_.close();
  receiveSocket1115_.close();
  sendSocket_.close();
  deleteDecoder();
  releaseFpgaObjects();
  if (instance_ == this) instance_ = nullptr;
}

uint16_t NetworkCommunication::boundControlPort() const {
  return BoundPort(receiveSocket1110_, receive1110Open_);
}

uint16_t NetworkCommunication::boundSecondaryControlPort() const {
  return BoundPort(receiveSocket1115_, receive1115Open_);
}

void NetworkCommunication::configureReceiveSocket(ACE_SOCK_Dgram& socket) {
  int one = 1;
  if (socket.set_option(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) errno = EOPNOTSUPP;
  int size = kReceiveBufferBytes;
  if (socket.set_option(SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) errno = EOPNOTSUPP;
}

int32_t NetworkCommunication::communicationLoop() {
  if (fpgaStatus_ < 0 || !receive1110Open_ || !receive1115Open_) {
    vq::zel::osdep::SleepMilliseconds(1000);
    std::printf("ERROR: Network communication failed to initialize!\n");
    while (networkRunning_) vq::zel::osdep::SleepMilliseconds(100);
    return 0;
  }
  configureReceiveSocket(receiveSocket1110_);
  configureReceiveSocket(receiveSocket1115_);

  bool firstPacketPending = true;
  while (networkRunning_) {
    ACE_Handle_Set readable;
    readable.set_bit(receiveSocket1110_.get_handle());
    readable.set_bit(receiveSocket1115_.get_handle());
    int width = std::max(receiveSocket1110_.get_handle(), receiveSocket1115_.get_handle()) + 1;
    ACE_Time_Value timeout(1, 0);
    int ready = ACE_OS::select(width, readable.fdset(), nullptr, nullptr, &timeout);
    if (ready > 0) {
      readable.sync(width);
      bool ready1110 = readable.is_set(receiveSocket1110_.get_handle());
      bool ready1115 = readable.is_set(receiveSocket1115_.get_handle());
      // 1110 first, but not twice in a row while 1115 waits: a flood on one port must not starve
      // the other.
      ACE_SOCK_Dgram* socket = nullptr;
      if (ready1110 && !(ready1115 && drained1110Last_)) {
        socket = &receiveSocket1110_;
      } else if (ready1115) {
        socket = &receiveSocket1115_;
      }
      drained1110Last_ = socket == &receiveSocket1110_;
      if (socket != nullptr && receiveAndAnswer(*socket, firstPacketPending)) {
        firstPacketPending = false;
        continue;
      }
    }
    checkLinkLoss(firstPacketPending);
  }
  return 0;
}

bool NetworkCommunication::receiveAndAnswer(ACE_SOCK_Dgram& socket, bool firstPacketPending) {
  if (!drainSocket(socket)) return false;
  // The network thread is the only one that deletes the decoder, so it may use it without the lock.
  if (!decoder_->decodePacket(retained_, retainedLength_)) return false;
  afterAcceptedPacket(firstPacketPending);
  return true;
}

bool NetworkCommunication::drainSocket(ACE_SOCK_Dgram& socket) {
  bool haveKept = false;
  int16_t keptSequence = 0;
  int waiting = 0;
  uint32_t read = 0;
  do {
    ACE_INET_Addr sender;
    ssize_t n = socket.recv(receiveBuffer_, sizeof receiveBuffer_, sender);
    // A datagram without a whole sequence number cannot be ordered, nor decoded by any generation.
    if (n >= 2) {
      uint32_t address = sender.get_ip_address();
      uint16_t port = sender.get_port_number();
      bool dropped = (driverStationAddress_ != 0 && address != driverStationAddress_) ||
                     (driverStationPort_ != 0 && port != driverStationPort_ && fieldAttached_);
      // No wrap-around rule: 0x8000 counts as older than 0x7FFF, and a repeated number loses.
      int16_t sequence = static_cast<int16_t>(nByteOrder::LoadBE16(receiveBuffer_));
      if (!dropped && (!haveKept || sequence > keptSequence)) {
        std::memcpy(retained_, receiveBuffer_, static_cast<size_t>(n));
        retainedLength_ = static_cast<uint32_t>(n);
        retainedSender_ = sender;
        keptSequence = sequence;
        // Only this thread writes decoder_, so it reads it without decoderLock, which it takes only
        // to install a new decoder: robot programs that hold the lock while they send must not
        // delay every datagram.
        if (!decoder_) {
          std::unique_ptr<ProtocolDecoder> created = settings_.decoderFactory(retained_, retainedLength_);
          if (created) {
            created->setEventCallback(DecoderEventCallback);
            decoderCreatedTime_ = now();
            MutexGuard guard(decoderLock_);
            decoder_ = std::move(created);
          }
        }
        haveKept = decoder_ != nullptr;
      }
    }
    // A flood must not keep the pass from ever ending: what is left waits for the next pass.
    if (++read >= kMaxDatagramsPerPass) break;
    waiting = 0;
    if (ACE_OS::ioctl(socket.get_handle(), FIONREAD, &waiting) != 0) break;
  } while (waiting > 0);
  return haveKept;
}

void NetworkCommunication::afterAcceptedPacket(bool firstPacket) {
  ++acceptedPackets_;
  handleRequests();
  if (firstPacket) {
    // Lock to the sender of the packet just decoded.
    driverStationAddress_ = retainedSender_.get_ip_address();
    driverStationPort_ = retainedSender_.get_port_number();
    // The TCP streams serve the locked driver station only.
    decoder_->setAllowedTcpPeer(driverStationAddress_);
    setReplyAddress();
    driverStationAttached_ = true;
    sendSecondsSinceReboot();
  }
  lastPacketTime_ = now();
  pushStateToDecoder();
  updateStatusData();
  sendReply();
  checkUsageReportDue();
  updateUserCodeHeartbeat();
  updateBatteryVoltage();
  recoverFpgaStatus();
  // Queued messages, warnings and whatever was marked due above go out on the delivery thread.
  wakeDelivery();
}

void NetworkCommunication::checkLinkLoss(bool& firstPacketPending) {
  const double time = now();
  checkLinkLossAt(time, firstPacketPending);
  lastLinkCheckTime_ = time;
}

void NetworkCommunication::checkLinkLossAt(double time, bool& firstPacketPending) {
  if (!firstPacketPending) {
    if (time - lastPacketTime_ > kLinkTimeout) {
      driverStationPort_ = 0;
      driverStationAttached_ = false;
      driverStationAddress_ = 0;
      deleteDecoder();
      dropPendingWarnings();
      // The next driver station asks for the versions again and must get them.
      versionsSent_ = false;
      versionListDue_ = false;
      firstPacketPending = true;
    }
    return;
  }
  // Still unlocked: a decoder that a stray datagram created and that has accepted nothing would
  // otherwise fix the generation until the process ends.
  if (decoder_ && time - decoderCreatedTime_ > kLinkTimeout) deleteDecoder();
}

void NetworkCommunication::deleteDecoder() {
  MutexGuard guard(decoderLock_);
  decoder_.reset();
}

int32_t NetworkCommunication::getCommProtocolVersion() {
  return withDecoder([](ProtocolDecoder* d) { return d != nullptr ? d->getCommProtocolVersion() : -1; });
}

void NetworkCommunication::setReplyAddress() {
  replyAddress_.set(settings_.replyPort, driverStationAddress_);
  initUsageReporting(driverStationAddress_);
}

void NetworkCommunication::sendReply() {
  uint8_t reply[kReplyCapacity];
  int32_t length = kReplyCapacity;
  {
    MutexGuard guard(replyLock_);
    decoder_->buildReply(reply, &length);
  }
  if (length > 0 && length <= kReplyCapacity) {
    sendSocket_.send(reply, static_cast<size_t>(length), replyAddress_);
  }
}

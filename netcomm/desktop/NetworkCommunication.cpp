// Construction, sockets, the receive thread's loop, link loss and the replies of the desktop link.
#include "netcomm/desktop/NetworkCommunication.h"

#include <ace/Handle_Set.h>
#include <ace/OS_NS_stropts.h>
#include <ace/OS_NS_sys_select.h>
#include <ace/Time_Value.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "netcomm/decoders/ByteOrder.h"
#include "netcomm/desktop/UsageReporting.h"

namespace {

using Guard = std::lock_guard<vq::zel::osdep::win::MutexHandle>;

constexpr int kReceiveBufferBytes = 5200;
// The design notes' rule applies: the thread class raises it to what the platform needs.
constexpr uint32_t kThreadStack = 20000;
constexpr const char* kThreadName = "QMT NetworkCommunication Thread";
constexpr const char* kDeliveryThreadName = "QMT NetworkCommunication Send Thread";

// The system's text for the last socket error, as a line on standard output.
void PrintSocketError() { std::printf("%s\n", std::strerror(errno)); }

bool OpenSocket(ACE_SOCK_Dgram& socket, uint16_t port) {
  return socket.open(ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_ANY))) == 0;
}

uint16_t BoundPort(const ACE_SOCK_Dgram& socket, bool open) {
  if (!open) return 0;
  ACE_INET_Addr local;
  if (socket.get_local_addr(local) != 0) return 0;
  return local.get_port_number();
}

void SetReceiveBufferSize(ACE_SOCK_Dgram& socket) {
  int size = kReceiveBufferBytes;
  if (socket.set_option(SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) PrintSocketError();
}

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
  sendOpen_ = sendSocket_.open(ACE_Addr::sap_any) == 0;
  receiver1110Open_ = OpenSocket(receiver1110_, settings_.controlPort);
  receiver1115Open_ = OpenSocket(receiver1115_, settings_.secondaryControlPort);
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
  if (thread_) {
    running_ = false;
    // An empty datagram to our own receiver ends the thread's select at once instead of after its
    // 1 s time-out; the loop drops it unread (it has no sequence number).
    const uint16_t port = receiver1110Open_ ? boundControlPort() : boundSecondaryControlPort();
    if (port != 0 && sendOpen_) {
      sendSocket_.send("", 0, ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK)));
    }
    thread_->Join();
    thread_.reset();
  }
  if (deliveryThread_) {
    deliveryRunning_ = false;
    delivery_.wake();
    deliveryThread_->Join();
    deliveryThread_.reset();
  }
  receiver1110_.close();
  receiver1115_.close();
  sendSocket_.close();
  deleteDecoder();
}

uint16_t NetworkCommunication::boundControlPort() const {
  return BoundPort(receiver1110_, receiver1110Open_);
}

uint16_t NetworkCommunication::boundSecondaryControlPort() const {
  return BoundPort(receiver1115_, receiver1115Open_);
}

uint32_t NetworkCommunication::communicationLoop() {
  if (receiver1110Open_) SetReceiveBufferSize(receiver1110_);
  if (receiver1115Open_) SetReceiveBufferSize(receiver1115_);
  bool firstPacketPending = true;
  while (running_) {
    ACE_Handle_Set readable;
    int width = 0;
    if (receiver1110Open_) {
      readable.set_bit(receiver1110_.get_handle());
      width = std::max(width, static_cast<int>(receiver1110_.get_handle()) + 1);
    }
    if (receiver1115Open_) {
      readable.set_bit(receiver1115_.get_handle());
      width = std::max(width, static_cast<int>(receiver1115_.get_handle()) + 1);
    }
    ACE_Time_Value timeout(1, 0);
    const int ready = ACE_OS::select(width, readable.fdset(), nullptr, nullptr, &timeout);
    ACE_SOCK_Dgram* socket = nullptr;
    if (ready > 0) {
      readable.sync(width);
      const bool ready1110 = receiver1110Open_ && readable.is_set(receiver1110_.get_handle());
      const bool ready1115 = receiver1115Open_ && readable.is_set(receiver1115_.get_handle());
      // 1110 first, but not twice in a row while 1115 waits.
      if (ready1110 && !(ready1115 && drained1110Last_)) {
        socket = &receiver1110_;
      } else if (ready1115) {
        socket = &receiver1115_;
      }
      drained1110Last_ = socket == &receiver1110_;
    }
    // Only this thread deletes the decoder, so it uses it during the pass without decoderLock.
    if (socket != nullptr && drainSocket(*socket) && decoder_->decodePacket(held_, heldLength_)) {
      afterAcceptedPacket(firstPacketPending);
      firstPacketPending = false;
    } else {
      checkLinkLoss(firstPacketPending);
    }
    ++passes_;
  }
  return 0;
}

bool NetworkCommunication::drainSocket(ACE_SOCK_Dgram& socket) {
  bool holding = false;
  int16_t heldSequence = 0;
  uint32_t read = 0;
  int waiting = 0;
  do {
    ACE_INET_Addr sender;
    const ssize_t n = socket.recv(receiveBuffer_, sizeof receiveBuffer_, sender);
    if (n < 0) {
      PrintSocketError();
    } else if (n >= 2) {
      const uint32_t address = sender.get_ip_address();
      const uint16_t port = sender.get_port_number();
      const uint32_t lockedAddress = stationAddress_;
      const uint16_t lockedPort = stationPort_;
      const bool dropped = (lockedAddress != 0 && address != lockedAddress) ||
                           (lockedPort != 0 && port != lockedPort && fieldAttached_);
      const int16_t sequence = static_cast<int16_t>(nByteOrder::LoadBE16(receiveBuffer_));
      if (!dropped && (!holding || sequence > heldSequence)) {
        std::memcpy(held_, receiveBuffer_, static_cast<size_t>(n));
        heldLength_ = static_cast<uint32_t>(n);
        heldSender_ = sender;
        heldSequence = sequence;
        // Only this thread writes decoder_, so it takes decoderLock only to install a new one:
        // an export holding the lock through a slow TCP send must not delay every datagram.
        if (!decoder_) {
          std::unique_ptr<ProtocolDecoder> created = settings_.decoderFactory(held_, heldLength_);
          if (created) {
            created->setEventCallback(DecoderEventCallback);
            Guard guard(decoderLock_);
            decoder_ = std::move(created);
          }
        }
        holding = decoder_ != nullptr;
      }
    }
    if (++read >= kMaxDatagramsPerPass) break;
    waiting = 0;
    if (ACE_OS::ioctl(socket.get_handle(), FIONREAD, &waiting) != 0) {
      PrintSocketError();
      break;
    }
  } while (waiting > 0);
  return holding;
}

void NetworkCommunication::afterAcceptedPacket(bool firstPacket) {
  ++acceptedPackets_;
  delivery_.packetAccepted();
  handleRequests();
  if (firstPacket) lockStation(heldSender_);
  lastPacketTime_ = now();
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
  if (delivery_.anyDue() || warning || messages_.maybeQueued()) {
    delivery_.wake();
  } else {
    delivery_.skipPass();
  }
}

void NetworkCommunication::lockStation(const ACE_INET_Addr& sender) {
  const uint32_t address = sender.get_ip_address();
  stationAddress_ = address;
  stationPort_ = sender.get_port_number();
  decoder_->setAllowedTcpPeer(address);
  replyAddress_.set(settings_.replyPort, address);
  DesktopUsageReports::instance().setDestination(address, 0);
  DesktopUsageReports::instance().report(0, 4, 0, nullptr);
  stationAttached_ = true;
  postUptimeWarning();
}

void NetworkCommunication::checkLinkLoss(bool& firstPacketPending) {
  if (firstPacketPending || now() - lastPacketTime_ <= kLinkTimeout) return;
  firstPacketPending = true;
  stationAttached_ = false;
  stationAddress_ = 0;
  stationPort_ = 0;
  {
    std::lock_guard<std::mutex> hold(warningLock_);
    pendingWarning_.clear();
  }
  deleteDecoder();
}

void NetworkCommunication::deleteDecoder() {
  Guard guard(decoderLock_);
  decoder_.reset();
}

void NetworkCommunication::sendReply() {
  uint8_t reply[kReplyCapacity];
  int32_t length = kReplyCapacity;
  {
    Guard guard(replyLock_);
    decoder_->buildReply(reply, &length);
  }
  if (length <= 0 || length > kReplyCapacity) return;
  if (sendSocket_.send(reply, static_cast<size_t>(length), replyAddress_) < 0) PrintSocketError();
}

void NetworkCommunication::postUptimeWarning() {
  char text[256];
  std::snprintf(text, sizeof text, "Warning <Code> 44007 <secondsSinceReboot> %0.3f\n",
                now() - startTime_);
  std::lock_guard<std::mutex> hold(warningLock_);
  pendingWarning_ = text;
}

void NetworkCommunication::offerPendingWarning(ProtocolDecoder* decoder) {
  std::string warning;
  {
    std::lock_guard<std::mutex> hold(warningLock_);
    warning = pendingWarning_;
  }
  if (warning.empty()) return;
  if (decoder->setErrorData(warning.data(), static_cast<int32_t>(warning.size())) != 0) return;
  std::lock_guard<std::mutex> hold(warningLock_);
  // A link lost meanwhile cleared it, or a new station posted its own.
  if (pendingWarning_ == warning) pendingWarning_.clear();
}

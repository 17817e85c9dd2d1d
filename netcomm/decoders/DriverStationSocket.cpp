/*
 * Receives control datagrams on two UDP ports, picks the newest acceptable one and sends replies
 * from a third socket. A pass runs waitReadable and hands its choice to drain, which reads into
 * receiveBuffer_ and copies a candidate to kept_ before offering it to the callback. kept_ is
 * overwritten by later passes, so its content counts only after drain returned true.
 * drainedControlLast_ carries the choice from one pass to the next, which lets the two ports take
 * turns.
 */
#include "netcomm/decoders/DriverStationSocket.h"

#include <ace/Handle_Set.h>
#include <ace/OS_NS_sys_select.h>
#include <ace/OS_NS_stropts.h>
#include <ace/Time_Value.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "netcomm/decoders/ByteOrder.h"

namespace {

constexpr int kReceiveBufferBytes = 5200;

// Reads the descriptor flags first and adds one bit, so that flags already set survive.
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

// Asks the socket itself rather than remembering the requested port, since a request for port 0
// ends up on a port the system picked.
uint16_t BoundPort(const ACE_SOCK_Dgram& socket, bool open) {
  if (!open) return 0;
  ACE_INET_Addr local;
  if (socket.get_local_addr(local) != 0) return 0;
  return local.get_port_number();
}

}  // namespace

// The sockets are opened independently: a failure of one does not stop the others, and
// receiveSocketsOpen tells whether both receive sockets are usable.
DriverStationSocket::DriverStationSocket(uint16_t controlPort, uint16_t secondaryControlPort) {
  if (sendSocket_.open(ACE_Addr::sap_any) == 0) SetCloseOnExec(sendSocket_.get_handle());
  controlOpen_ = OpenReceiveSocket(controlSocket_, controlPort);
  secondaryOpen_ = OpenReceiveSocket(secondarySocket_, secondaryControlPort);
}

DriverStationSocket::~DriverStationSocket() {
  controlSocket_.close();
  secondarySocket_.close();
  sendSocket_.close();
}

uint16_t DriverStationSocket::boundControlPort() const {
  return BoundPort(controlSocket_, controlOpen_);
}

uint16_t DriverStationSocket::boundSecondaryControlPort() const {
  return BoundPort(secondarySocket_, secondaryOpen_);
}

void DriverStationSocket::configureReceiveSocket(ACE_SOCK_Dgram& socket) {
  int one = 1;
  if (socket.set_option(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) errno = EOPNOTSUPP;
  int size = kReceiveBufferBytes;
  if (socket.set_option(SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) errno = EOPNOTSUPP;
}

void DriverStationSocket::configureReceiveSockets() {
  configureReceiveSocket(controlSocket_);
  configureReceiveSocket(secondarySocket_);
}

DriverStationSocket::Readable DriverStationSocket::waitReadable() {
  ACE_Handle_Set readable;
  readable.set_bit(controlSocket_.get_handle());
  readable.set_bit(secondarySocket_.get_handle());
  // select wants the highest handle plus one: handles 7 and 9 give a width of 10.
  int width = std::max(controlSocket_.get_handle(), secondarySocket_.get_handle()) + 1;
  ACE_Time_Value timeout(1, 0);
  int ready = ACE_OS::select(width, readable.fdset(), nullptr, nullptr, &timeout);
  if (ready <= 0) return Readable::kNone;
  // select changed the raw bits behind the handle set's back; sync brings its own bookkeeping in
  // line with them.
  readable.sync(width);
  const bool readyControl = readable.is_set(controlSocket_.get_handle());
  const bool readySecondary = readable.is_set(secondarySocket_.get_handle());
  Readable which = Readable::kNone;
  // With both ports busy the passes go control, secondary, control. If only control is ready it is
  // chosen again, whatever the last pass did.
  if (readyControl && !(readySecondary && drainedControlLast_)) {
    which = Readable::kControl;
  } else if (readySecondary) {
    which = Readable::kSecondary;
  }
  drainedControlLast_ = which == Readable::kControl;
  return which;
}

bool DriverStationSocket::drain(Readable which, const Filter& filter,
                                const std::function<bool(const Datagram&)>& onNewest) {
  if (which == Readable::kNone) return false;
  ACE_SOCK_Dgram& socket = which == Readable::kControl ? controlSocket_ : secondarySocket_;
  bool haveKept = false;
  int16_t keptSequence = 0;
  int waiting = 0;
  uint32_t read = 0;
  do {
    ACE_INET_Addr sender;
    // A datagram longer than the buffer is cut to 1024 bytes, so n always fits kept_.bytes, which
    // has the same size. An error gives a negative n and fails the length check below, as an empty
    // datagram does.
    ssize_t n = socket.recv(receiveBuffer_, sizeof receiveBuffer_, sender);
    if (n >= 2) {
      const uint32_t address = sender.get_ip_address();
      const uint16_t port = sender.get_port_number();
      // An address or port of 0 in the filter matches every sender, and a differing port matters
      // only while a field is attached.
      const bool dropped = (filter.address != 0 && address != filter.address) ||
                           (filter.port != 0 && port != filter.port && filter.fieldAttached);
      const int16_t sequence = static_cast<int16_t>(nByteOrder::LoadBE16(receiveBuffer_));
      // Sequence numbers 5, 9, 7 arriving in one pass: 5 is kept, 9 replaces it, 7 is skipped.
      if (!dropped && (!haveKept || sequence > keptSequence)) {
        std::memcpy(kept_.bytes, receiveBuffer_, static_cast<size_t>(n));
        kept_.length = static_cast<uint32_t>(n);
        kept_.address = address;
        kept_.port = port;
        keptSequence = sequence;
        // When the callback declines, haveKept turns false and the next datagram that passes the
        // filter is taken whatever its number.
        haveKept = onNewest(kept_);
      }
    }
    // Dropped and failed reads count too, so the limit bounds the pass whatever arrives.
    if (++read >= kMaxDatagramsPerPass) break;
    waiting = 0;
    if (ACE_OS::ioctl(socket.get_handle(), FIONREAD, &waiting) != 0) break;
  } while (waiting > 0);
  return haveKept;
}

void DriverStationSocket::setReplyAddress(uint32_t address, uint16_t port) {
  replyAddress_.set(port, address);
}

void DriverStationSocket::sendReply(const uint8_t* reply, size_t length) {
  sendSocket_.send(reply, length, replyAddress_);
}

// The datagram stays queued if nobody is waiting yet, so the next waitReadable returns at once.
// Without an open control socket nothing is sent.
void DriverStationSocket::wake() {
  const uint16_t port = boundControlPort();
  if (port != 0) {
    sendSocket_.send("", 0, ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK)));
  }
}

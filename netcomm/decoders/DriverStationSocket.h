// A link's UDP sockets toward the driver station (both link objects use them through StationIntake.h):
// control packets in on two ports (1110 and 1115 in the product), status replies out, from a socket
// bound to any local address and port, to the driver station's address on the reply port (1150).
//
// One pass of the network thread: waitReadable waits up to 1 s in select on both receive sockets and
// chooses one (the control port first, but not twice in a row while the other waits, so that a
// flood on one port cannot starve the other); drain reads that socket while datagrams wait, at most
// kMaxDatagramsPerPass of them (a flood cannot hold the pass open), and keeps the newest one the
// filter lets through. Newest: the highest sequence number (bytes 0-1, big-endian, compared as signed
// 16-bit, no wrap-around rule: 0x8000 counts as older than 0x7FFF, and a repeated number loses). A
// datagram shorter than its sequence number is dropped: it can be neither ordered nor decoded. What
// is left after kMaxDatagramsPerPass waits for the next pass.
// Filter: once the link is locked, datagrams from any other address are dropped, and while a field is
// attached those from any other port too.
//
// Mended faults: a datagram shorter than its sequence number was compared on bytes it does not have;
// one pass read for as long as datagrams kept coming, and a flood on the control port starved the
// other.
//
// Receive sockets that cannot be opened stay closed (nothing is printed); receive, send and
// socket-option failures are not reported. Every socket is close-on-exec: it must not leak into the
// scripts the daemon starts.
//
// Network thread only (waitReadable, drain, sendReply, setReplyAddress); wake and the bound ports may
// be used from any thread. No lock.
#pragma once

#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>

#include <cstdint>
#include <functional>

class DriverStationSocket {
 public:
  static constexpr uint32_t kMaxDatagram = 1024;
  static constexpr uint32_t kMaxDatagramsPerPass = 64;

  // The datagram kept for decoding, with its sender.
  struct Datagram {
    uint8_t bytes[kMaxDatagram];
    uint32_t length = 0;
    uint32_t address = 0;  // IPv4, host byte order
    uint16_t port = 0;
  };
  // The driver station the link is locked to (0: none) and whether a field is attached.
  struct Filter {
    uint32_t address = 0;
    uint16_t port = 0;
    bool fieldAttached = false;
  };
  enum class Readable { kNone, kControl, kSecondary };

  // Opens the send socket and the two receive sockets (port 0: the system chooses).
  DriverStationSocket(uint16_t controlPort, uint16_t secondaryControlPort);
  ~DriverStationSocket();
  DriverStationSocket(const DriverStationSocket&) = delete;
  DriverStationSocket& operator=(const DriverStationSocket&) = delete;

  bool receiveSocketsOpen() const { return controlOpen_ && secondaryOpen_; }
  // The receive ports bound; 0 when the socket could not be opened.
  uint16_t boundControlPort() const;
  uint16_t boundSecondaryControlPort() const;

  // SO_REUSEADDR 1, then SO_RCVBUF 5200 bytes; a failing call sets errno to EOPNOTSUPP and is
  // otherwise ignored.
  static void configureReceiveSocket(ACE_SOCK_Dgram& socket);
  void configureReceiveSockets();

  // Waits up to 1 s; the socket to drain in this pass, kNone on time-out or failure.
  Readable waitReadable();
  // Drains the socket. Each datagram that passes the filter and is newer than the one kept (or any
  // that passes while nothing is kept) replaces it and is offered to onNewest, which answers whether
  // it is now kept for decoding (the link has a decoder for it). True when one is kept at the end.
  bool drain(Readable which, const Filter& filter,
             const std::function<bool(const Datagram&)>& onNewest);
  const Datagram& kept() const { return kept_; }

  // Replies go to address (host byte order) on port.
  void setReplyAddress(uint32_t address, uint16_t port);
  void sendReply(const uint8_t* reply, size_t length);
  // Ends a waitReadable at once: an empty datagram to the control port on loopback (drain drops it,
  // it has no sequence number).
  void wake();

 private:
  ACE_SOCK_Dgram sendSocket_;
  ACE_SOCK_Dgram controlSocket_;
  ACE_SOCK_Dgram secondarySocket_;
  bool controlOpen_ = false;
  bool secondaryOpen_ = false;
  bool drainedControlLast_ = false;
  ACE_INET_Addr replyAddress_;
  uint8_t receiveBuffer_[kMaxDatagram];
  Datagram kept_;
};

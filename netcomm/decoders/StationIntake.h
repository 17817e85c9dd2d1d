// The driver-station intake that both link objects (the daemon's and the desktop's) run on their
// network thread: the sockets (DriverStationSocket.h: both ports, the limit per pass, the
// alternation, the newest datagram from the permitted sender), the factory call, the lock to the
// sender of the decoded datagram, link loss, and the rules for a decoder that has accepted nothing.
// Each link keeps what differs: where its decoder lives and under which lock it changes (Owner), and
// what a lost link means for the rest of its state.
//
// Decoder choice: while there is no decoder, each kept datagram is offered to the factory, which makes
// one only for a datagram of a generation whose decoder would take it (ProtocolDecoderFactory.h).
// Mended here for both links:
// - while the link is unlocked and the decoder has accepted nothing, a datagram of another generation
//   replaces it at once: one stray datagram cannot make the real station wait, whatever it speaks;
// - a decoder that has accepted nothing within kLinkTimeout of its creation is deleted;
// - the link locks to the sender of the datagram that was decoded, not to that of the last one read.
// The console lines the decoder makes while decoding (the game-data echo) go to the link's message
// queues after each decode, for its send thread: this thread makes no TCP send.
// More than kLinkTimeout seconds after the last accepted packet the link is lost: it unlocks, the
// owner hears of it, then the decoder is deleted.
//
// Network thread only, except the locked address and port (atomics, readable anywhere) and the
// socket's wake.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "netcomm/decoders/DriverStationSocket.h"
#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/decoders/RobotMessages.h"
#include "netcomm/decoders/StationClock.h"

class StationIntake {
 public:
  using Factory = std::unique_ptr<ProtocolDecoder> (*)(const uint8_t* packet, uint32_t length);
  // Seconds without an accepted packet after which the link counts as lost.
  static constexpr double kLinkTimeout = 5.0;

  class Owner {
   public:
    // The current decoder; the network thread reads it without the link's lock.
    virtual ProtocolDecoder* decoder() = 0;
    // Replaces the decoder under the link's decoder lock; null deletes it.
    virtual void installDecoder(std::unique_ptr<ProtocolDecoder> decoder) = 0;
    // The link was lost and is unlocked; the decoder is deleted after this returns.
    virtual void linkLost() = 0;

   protected:
    ~Owner() = default;
  };

  // messages: the link's console-line and error queues.
  StationIntake(Owner& owner, RobotMessages& messages, uint16_t controlPort,
                uint16_t secondaryControlPort, nStation::Clock clock, Factory factory);

  DriverStationSocket& socket() { return *socket_; }
  const DriverStationSocket& socket() const { return *socket_; }
  // Stops and joins the network thread (either link's thread class), when it runs: running turns
  // false and the socket's wait ends at once instead of after its 1 s time-out.
  template <class ThreadPointer>
  void stop(std::atomic<bool>& running, ThreadPointer& thread) {
    if (!thread) return;
    running = false;
    socket_->wake();
    thread->Join();
    thread.reset();
  }

  // One pass: waits for a socket, drains it, chooses the decoder and has it decode the kept
  // datagram. True when it was accepted; the first accepted packet locks the link to its sender
  // (lockedNow tells). fieldAttached: the sender's port counts too.
  bool receive(bool fieldAttached);
  bool lockedNow() const { return lockedNow_; }
  const DriverStationSocket::Datagram& kept() const { return socket_->kept(); }
  // The link has answered an accepted packet at `time`: the link-loss timer starts again.
  void packetAnswered(double time) { lastPacketTime_ = time; }
  // A pass without an accepted packet. Returns the clock reading it used.
  double checkLinkLoss();

  bool locked() const { return !firstPacketPending_; }
  // The driver station the link is locked to (host byte order); 0 when none.
  uint32_t address() const { return address_.load(); }
  uint16_t port() const { return port_.load(); }

 private:
  // Offered the newest datagram of the pass; true when a decoder exists for it.
  bool chooseDecoder(const uint8_t* packet, uint32_t length);
  void createDecoder(const uint8_t* packet, uint32_t length);

  Owner& owner_;
  RobotMessages& messages_;
  std::unique_ptr<DriverStationSocket> socket_;
  nStation::Clock clock_;
  Factory factory_;
  bool firstPacketPending_ = true;
  bool lockedNow_ = false;
  bool decoderAccepted_ = false;
  double decoderCreatedTime_ = 0;
  double lastPacketTime_ = 0;
  std::atomic<uint32_t> address_{0};
  std::atomic<uint16_t> port_{0};
};

/*
 * Runs one driver-station link as a series of passes. A pass of receive waits on the socket, lets
 * chooseDecoder settle which decoder handles the datagram during the drain, then decodes what was
 * kept. The caller reports an answered packet through packetAnswered or, after a pass without an
 * accepted one, calls checkLinkLoss. The first accept locks the sender; a timeout releases it.
 */
#include "netcomm/decoders/StationIntake.h"

#include <utility>

namespace {

ProtocolGeneration GenerationOf(ProtocolDecoder* decoder) {
  switch (decoder->getCommProtocolVersion()) {
    case ProtocolDecoder::kVersionCurrent:
      return ProtocolGeneration::kCurrent;
    case ProtocolDecoder::kVersionPrevious:
      return ProtocolGeneration::kPrevious;
    case ProtocolDecoder::kVersionLegacy:
      return ProtocolGeneration::kLegacy;
    default:
      // An unknown version matches no recognised generation, so such a decoder yields to the first
      // datagram that classify recognises.
      return ProtocolGeneration::kNone;
  }
}

}  // namespace

StationIntake::StationIntake(Owner& owner, RobotMessages& messages, uint16_t controlPort,
                             uint16_t secondaryControlPort, nStation::Clock clock, Factory factory)
    : owner_(owner),
      messages_(messages),
      socket_(new DriverStationSocket(controlPort, secondaryControlPort)),
      clock_(clock),
      factory_(factory) {}

bool StationIntake::receive(bool fieldAttached) {
  lockedNow_ = false;
  const DriverStationSocket::Readable which = socket_->waitReadable();
  if (which == DriverStationSocket::Readable::kNone) return false;
  DriverStationSocket::Filter filter;
  filter.address = address_.load();
  filter.port = port_.load();
  filter.fieldAttached = fieldAttached;
  const bool kept = socket_->drain(which, filter, [this](const DriverStationSocket::Datagram& d) {
    return chooseDecoder(d.bytes, d.length);
  });
  if (!kept) return false;
  const DriverStationSocket::Datagram& datagram = socket_->kept();
  ProtocolDecoder& decoder = *owner_.decoder();
  const bool accepted = decoder.decodePacket(datagram.bytes, datagram.length);
  // Runs before the accept check, so lines from a refused packet are forwarded too.
  messages_.collectDecoderLines(decoder);
  if (!accepted) return false;
  decoderAccepted_ = true;
  if (firstPacketPending_) {
    // Lock to the sender of the packet just decoded.
    address_ = datagram.address;
    port_ = datagram.port;
    firstPacketPending_ = false;
    lockedNow_ = true;
  }
  return true;
}

bool StationIntake::chooseDecoder(const uint8_t* packet, uint32_t length) {
  ProtocolDecoder* current = owner_.decoder();
  if (current == nullptr) {
    createDecoder(packet, length);
  } else if (firstPacketPending_ && !decoderAccepted_) {
    // A decoder that a stray datagram chose, and a datagram that another generation would take.
    const ProtocolGeneration generation = ProtocolDecoder::classify(packet, length);
    if (generation != ProtocolGeneration::kNone && generation != GenerationOf(current)) {
      // If the factory then makes nothing, the link is left without a decoder and chooseDecoder
      // returns false.
      owner_.installDecoder(nullptr);
      createDecoder(packet, length);
    }
  }
  return owner_.decoder() != nullptr;
}

void StationIntake::createDecoder(const uint8_t* packet, uint32_t length) {
  std::unique_ptr<ProtocolDecoder> created = factory_(packet, length);
  if (!created) return;
  decoderCreatedTime_ = clock_();
  // After a lost link this is still true from the old decoder; clearing it makes the new one
  // replaceable again.
  decoderAccepted_ = false;
  owner_.installDecoder(std::move(created));
}

double StationIntake::checkLinkLoss() {
  const double time = clock_();
  if (!firstPacketPending_) {
    // lastPacketTime_ moves only in packetAnswered, so that call must come between the locking
    // accept and this check; otherwise a fresh lock is judged by an old time. A gap of exactly 5.0
    // seconds keeps the link.
    if (time - lastPacketTime_ > kLinkTimeout) {
      address_ = 0;
      port_ = 0;
      firstPacketPending_ = true;
      owner_.linkLost();
      owner_.installDecoder(nullptr);
    }
  } else if (owner_.decoder() != nullptr && time - decoderCreatedTime_ > kLinkTimeout) {
    // Still unlocked: a decoder that has accepted nothing would otherwise fix the generation until
    // the process ends.
    owner_.installDecoder(nullptr);
  }
  return time;
}

/*
 * Exchanges tagged messages with TCP clients on a primary and a secondary connection. Input on the
 * primary goes from readMessages through drain to dispatch, which parses it, stores the result
 * under dataLock_ and then calls the event callback; input on the secondary is read and dropped.
 * The getters copy the stored data out under the same lock. Outgoing messages are built first and
 * sent under sendLock_: most kinds of setter use sendPrimary, while console lines and errors go
 * through sendToBoth. Without listening ports both connections stay null and count as having no
 * clients.
 */
#include "netcomm/decoders/ProtocolDecoder1Tcp.h"

#include <cmath>
#include <cstring>

#include "netcomm/decoders/TCPConnection.h"

using nTcpMessages::OutgoingTcpMessage;
using vq::zel::osdep::MutexGuard;

namespace {

// Messages up to this size are read into a stack buffer; a longer one costs a heap allocation in
// drain.
constexpr uint32_t kPrimaryReadBuffer = 1024;
constexpr uint32_t kSecondaryReadBuffer = 16;
// Data bytes besides the strings: time, sequence, the constant 1, code, flags and three lengths.
constexpr uint32_t kErrorFixedData = 4 + 2 + 2 + 4 + 1 + 3 * 2;
constexpr uint32_t kConsoleFixedData = 4 + 2;
// Leaves one byte of the message limit for the tag that precedes the data.
constexpr uint32_t kMaxData = kTcpMaxMessageSize - 1;
constexpr size_t kMaxVersionString = 255;

// ACE_Time_Value takes seconds and microseconds, hence the factor 1000 on the milliseconds.
const ACE_Time_Value kSendTimeout(0, ProtocolDecoder1Tcp::kSendTimeoutMs * 1000);

}  // namespace

namespace {

// A null connection counts as zero clients, so a nonzero result also proves that the pointer may
// be dereferenced.
uint32_t Clients(const std::unique_ptr<TCPConnection>& connection) {
  return connection ? connection->clientCount() : 0;
}

}  // namespace

ProtocolDecoder1Tcp::ProtocolDecoder1Tcp(const ProtocolDecoder::TcpPorts& ports)
    : clock_(ports.clock != nullptr ? ports.clock : GetMonotonicSeconds) {
  // Both connections are created or neither is; setAllowedPeer relies on this when it tests only
  // the primary.
  if (!ports.listen) return;
  primary_ = std::make_unique<TCPConnection>(ports.primary);
  secondary_ = std::make_unique<TCPConnection>(ports.secondary);
}

ProtocolDecoder1Tcp::~ProtocolDecoder1Tcp() {
  // Resetting here closes both connections while the locks and stored data of this object still
  // exist.
  primary_.reset();
  secondary_.reset();
}

bool ProtocolDecoder1Tcp::isConnected() const { return Clients(primary_) > 0; }

uint16_t ProtocolDecoder1Tcp::primaryPort() const { return primary_ ? primary_->port() : 0; }

uint16_t ProtocolDecoder1Tcp::secondaryPort() const { return secondary_ ? secondary_->port() : 0; }

void ProtocolDecoder1Tcp::setAllowedPeer(uint32_t address) {
  if (!primary_) return;
  primary_->setAllowedPeer(address);
  secondary_->setAllowedPeer(address);
}

// ---- Incoming ----

template <class Take>
void ProtocolDecoder1Tcp::drain(TCPConnection& connection, uint8_t* small, uint32_t smallSize,
                                Take take) {
  // The bound keeps a client that sends without pause from holding the calling thread; what is
  // left waits for the next call.
  for (uint32_t n = 0; n < kMaxMessagesPerRead; ++n) {
    // The result is the message's full size even when it exceeds the buffer. A 3000-byte message
    // returns 3000 here and is fetched by the second read into a buffer of that size.
    uint32_t total = connection.readMessage(small, smallSize);
    if (total == 0) return;
    if (total <= smallSize) {
      take(small, total);
      continue;
    }
    std::vector<uint8_t> large(total);
    uint32_t got = connection.readMessage(large.data(), total);
    // Another client's message may have come first; when it did not fit either, the next turn of
    // the loop takes it.
    if (got != 0 && got <= total) take(large.data(), got);
  }
}

void ProtocolDecoder1Tcp::readMessages() {
  if (!isConnected()) return;
  uint8_t buffer[kPrimaryReadBuffer];
  drain(*primary_, buffer, sizeof buffer,
        [this](const uint8_t* message, uint32_t total) { dispatch(message, total); });
}

// The secondary stream carries nothing this side acts on, but its input is still taken off so that
// it does not pile up.
void ProtocolDecoder1Tcp::discardSecondaryInput() {
  if (Clients(secondary_) == 0) return;
  uint8_t buffer[kSecondaryReadBuffer];
  drain(*secondary_, buffer, sizeof buffer, [](const uint8_t*, uint32_t) {});
}

void ProtocolDecoder1Tcp::notify(uint32_t mask) {
  // Loaded once, so the pointer that is tested is the one that is called, even if setEventCallback
  // runs in between.
  ProtocolDecoder::EventCallback callback = eventCallback_.load();
  if (callback != nullptr) callback(mask);
}

void ProtocolDecoder1Tcp::dispatch(const uint8_t* message, uint32_t total) {
  // The tag sits at index 2, so anything shorter has none.
  if (total <= 2) return;
  switch (message[2]) {
    case nTcpMessages::kTagJoystickDescriptor: {
      uint8_t joystick = 0;
      bool present = false;
      nTcpMessages::JoystickDescriptor descriptor;
      // Parsing fills locals, so a malformed message leaves the stored descriptor as it was and
      // raises no event.
      if (!nTcpMessages::ParseJoystickDescriptor(message, total, &joystick, &present, descriptor)) {
        return;
      }
      {
        MutexGuard guard(dataLock_);
        // A message that marks the joystick as not present ends here with the old entry gone;
        // otherwise the new descriptor replaces it.
        descriptors_.erase(joystick);
        if (present) descriptors_[joystick] = std::move(descriptor);
      }
      // Called after the lock's scope has ended, so the callback can use the getters, which take
      // dataLock_. Joystick 3 gives mask 0x08; from 8 on the mask is 0, though the callback still
      // runs.
      notify(joystick < 8 ? 1u << joystick : 0u);
      return;
    }
    case nTcpMessages::kTagMatchInfoLetter:
    case nTcpMessages::kTagMatchInfo: {
      const bool letter = message[2] == nTcpMessages::kTagMatchInfoLetter;
      nTcpMessages::MatchInfo info;
      // Both message forms fill the same structure, so the later one to arrive replaces the other;
      // only the event mask tells them apart.
      if (!(letter ? nTcpMessages::ParseMatchInfoLetter(message, total, info)
                   : nTcpMessages::ParseMatchInfo(message, total, info))) {
        return;
      }
      {
        MutexGuard guard(dataLock_);
        matchInfo_ = std::move(info);
      }
      notify(letter ? kMaskMatchInfoLetter : kMaskMatchInfo);
      return;
    }
    case nTcpMessages::kTagGameData: {
      const uint8_t* data = message + 3;
      // May be zero when the message has only a tag, which stores empty game data.
      const uint32_t length = total - 3;
      {
        MutexGuard guard(dataLock_);
        gameData_.assign(data, data + length);
      }
      std::string line = "Info Kestrel: Game data update \"";
      line.append(reinterpret_cast<const char*>(data), length);
      line += "\" received by Robot\n";
      {
        // Handed to the link's send thread (takeConsoleLines): a client that stops reading would
        // hold this thread in the send, and with it the station's reply.
        MutexGuard guard(dataLock_);
        consoleLines_.push_back(ProtocolDecoder::ConsoleLine{clock_(), 0, std::move(line)});
      }
      // Raised last, when both the new data and the console line are in place.
      notify(kMaskGameData);
      return;
    }
    default:
      return;
  }
}

// Appends to the caller's list without clearing it. The strings are moved out, and emptying the
// queue under the same lock hands each line over once.
void ProtocolDecoder1Tcp::takeConsoleLines(std::vector<ProtocolDecoder::ConsoleLine>& lines) {
  MutexGuard guard(dataLock_);
  for (ProtocolDecoder::ConsoleLine& line : consoleLines_) lines.push_back(std::move(line));
  consoleLines_.clear();
}

void ProtocolDecoder1Tcp::getMatchInfo(std::string& eventName, int32_t* matchType,
                                       uint16_t* matchNumber, uint8_t* replayNumber) {
  // Copies all fields under one lock, so they come from the same message. Null pointers are
  // skipped.
  MutexGuard guard(dataLock_);
  eventName = matchInfo_.eventName;
  if (matchType != nullptr) *matchType = matchInfo_.matchType;
  if (matchNumber != nullptr) *matchNumber = matchInfo_.matchNumber;
  if (replayNumber != nullptr) *replayNumber = matchInfo_.replayNumber;
}

std::vector<uint8_t> ProtocolDecoder1Tcp::getGameSpecificData() {
  // The returned copy is made before the guard releases the lock.
  MutexGuard guard(dataLock_);
  return gameData_;
}

bool ProtocolDecoder1Tcp::getJoystickDesc(uint8_t joystick, uint8_t* isXbox, uint8_t* type,
                                          char* name, uint8_t* axisCount, uint8_t* axisTypes,
                                          uint8_t* buttonCount, uint8_t* povCount) {
  MutexGuard guard(dataLock_);
  auto it = descriptors_.find(joystick);
  // For an unknown joystick the outputs are zeroed, except axisTypes, which is left untouched.
  if (it == descriptors_.end()) {
    if (isXbox != nullptr) *isXbox = 0;
    if (type != nullptr) *type = 0;
    if (name != nullptr) name[0] = '\0';
    if (axisCount != nullptr) *axisCount = 0;
    if (buttonCount != nullptr) *buttonCount = 0;
    if (povCount != nullptr) *povCount = 0;
    return false;
  }
  const nTcpMessages::JoystickDescriptor& d = it->second;
  if (isXbox != nullptr) *isXbox = d.isXbox;
  if (type != nullptr) *type = d.type;
  if (name != nullptr) {
    // At most 255 bytes and the NUL: the 256 bytes the caller provides.
    std::memcpy(name, d.name.data(), d.name.size());
    name[d.name.size()] = '\0';
  }
  const uint8_t stored = static_cast<uint8_t>(d.axisTypes.size());
  if (axisCount != nullptr) {
    // axisCount is the capacity of axisTypes on entry and the real count on return. With room for
    // 4 and 6 axes stored, 4 types are copied and 6 is reported. Without axisCount no types are
    // copied, since the capacity is unknown.
    const uint8_t copied = stored < *axisCount ? stored : *axisCount;
    if (axisTypes != nullptr && copied != 0) std::memcpy(axisTypes, d.axisTypes.data(), copied);
    *axisCount = stored;
  }
  if (buttonCount != nullptr) *buttonCount = d.buttonCount;
  if (povCount != nullptr) *povCount = d.povCount;
  return true;
}

// ---- Outgoing ----

float ProtocolDecoder1Tcp::stamp(double timestamp) {
  float base = timeBase_.load();
  // NaN marks a base not yet set. compare_exchange compares the stored bits rather than the
  // values, so it can match a NaN, which == never does; on failure it loads the other thread's
  // base.
  if (std::isnan(base)) {
    const float now = static_cast<float>(clock_());
    // Of two first messages at once, one sets the base and the other uses it.
    base = timeBase_.compare_exchange_strong(base, now) ? now : base;
  }
  // The base is the clock at the first stamp, so with base 100 a time of 102.5 becomes 2.5, and
  // one taken just before, 99.5, becomes -0.5.
  return static_cast<float>(timestamp) - base;
}

int32_t ProtocolDecoder1Tcp::sendOn(TCPConnection& connection, const OutgoingTcpMessage& message) {
  // Success means that the result equals the whole message length; anything else becomes 1.
  return connection.sendToAll(message.Block(), kSendTimeout) == message.Length() ? 0 : 1;
}

template <class Fill>
int32_t ProtocolDecoder1Tcp::sendPrimary(uint8_t tag, uint32_t dataLength, int32_t noClient,
                                         Fill fill) {
  // Each message kind has its own result for the case without a client: 0, 1 or -1, chosen by the
  // caller.
  if (!isConnected()) return noClient;
  if (dataLength > kMaxData) return 1;
  // fill must write exactly dataLength bytes. The message is built before the lock is taken, so
  // other senders wait only for the send itself.
  OutgoingTcpMessage message(tag, dataLength);
  fill(message);
  MutexGuard guard(sendLock_);
  return sendOn(*primary_, message);
}

int32_t ProtocolDecoder1Tcp::sendToBoth(const MessageId& id, MessageId& lastOnSecondary,
                                        const OutgoingTcpMessage& message) {
  MutexGuard guard(sendLock_);
  // The secondary goes first and its last delivered id is kept. If the primary then fails and the
  // caller repeats the message with the same timestamp and sequence, the secondary does not get it
  // twice.
  if (Clients(secondary_) != 0 && !(id == lastOnSecondary)) {
    if (sendOn(*secondary_, message) == 0) lastOnSecondary = id;
  }
  // The result reflects the primary alone; a failed send on the secondary only leaves the id
  // unrecorded, so a repeat tries it again.
  if (!isConnected()) return 1;
  return sendOn(*primary_, message);
}

int32_t ProtocolDecoder1Tcp::setErrorData(const char* data, int32_t length) {
  if (!isConnected()) return 1;
  // Empty data counts as success without a send, but only while a client is connected.
  if (length == 0) return 0;
  // Negative lengths must be refused before the cast below would turn them into huge unsigned
  // ones.
  if (length < 0 || data == nullptr) return 1;
  return sendPrimary(nTcpMessages::kTagErrorData, static_cast<uint32_t>(length), 1,
                     [&](OutgoingTcpMessage& m) { m.Bytes(data, static_cast<size_t>(length)); });
}

int32_t ProtocolDecoder1Tcp::sendUsage(uint16_t teamNumber, uint8_t station, const char* text,
                                       uint32_t length) {
  if (text == nullptr) length = 0;
  // Compared before adding the 3 bytes for team and station, because length + 3 could wrap:
  // 0xFFFFFFFE would become 1. The results match those of sendPrimary.
  if (length > kMaxData - 3) return isConnected() ? 1 : 0;
  return sendPrimary(nTcpMessages::kTagUsage, length + 3, 0, [&](OutgoingTcpMessage& m) {
    m.U16(teamNumber).U8(station).Bytes(text, length);
  });
}

int32_t ProtocolDecoder1Tcp::setDisableCount(uint16_t watchdogExpirations,
                                             uint16_t inputPowerFaults) {
  return sendPrimary(nTcpMessages::kTagDisableCount, 4, 1, [&](OutgoingTcpMessage& m) {
    m.U16(watchdogExpirations).U16(inputPowerFaults);
  });
}

int32_t ProtocolDecoder1Tcp::setUserRailFaultCount(uint16_t faults6V, uint16_t faults5V,
                                                   uint16_t faults3V3) {
  return sendPrimary(nTcpMessages::kTagRailFaultCount, 6, 1,
                     [&](OutgoingTcpMessage& m) { m.U16(faults6V).U16(faults5V).U16(faults3V3); });
}

int32_t ProtocolDecoder1Tcp::setUserRailFaultDelta(uint16_t first, uint8_t second, uint8_t third,
                                                   uint8_t fourth) {
  // Reports a missing client as -1, unlike the other rail message, so callers can tell it from a
  // failed send.
  return sendPrimary(nTcpMessages::kTagRailFaultDelta, 5, -1,
                     [&](OutgoingTcpMessage& m) { m.U16(first).U8(second).U8(third).U8(fourth); });
}

int32_t ProtocolDecoder1Tcp::setVersion(uint32_t deviceId, const std::string& name,
                                        const std::string& version) {
  // Each string is preceded by a one-byte length, which cannot express more than 255.
  const std::string_view n = nTcpMessages::CutUtf8(name, kMaxVersionString);
  const std::string_view v = nTcpMessages::CutUtf8(version, kMaxVersionString);
  // A 3-byte name and a 3-byte version give 4 + 1 + 3 + 1 + 3 = 12.
  const uint32_t dataLength = static_cast<uint32_t>(4 + 1 + n.size() + 1 + v.size());
  return sendPrimary(nTcpMessages::kTagVersion, dataLength, 0, [&](OutgoingTcpMessage& m) {
    m.U32(deviceId).U8(static_cast<uint8_t>(n.size())).Bytes(n.data(), n.size());
    m.U8(static_cast<uint8_t>(v.size())).Bytes(v.data(), v.size());
  });
}

int32_t ProtocolDecoder1Tcp::sendConsoleLine(double timestamp, uint16_t sequence,
                                             const std::string& line) {
  std::string_view text = line;
  // Removes one newline at most; further ones stay in the text.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  text = nTcpMessages::CutUtf8(text, kMaxData - kConsoleFixedData);
  OutgoingTcpMessage message(nTcpMessages::kTagConsoleLine,
                             kConsoleFixedData + static_cast<uint32_t>(text.size()));
  // Stamping happens before any check for clients, so even a line nobody receives can set the time
  // base.
  message.Float(stamp(timestamp)).U16(sequence).Bytes(text.data(), text.size());
  // The id uses the caller's timestamp, not the relative stamp, so it stays the same across
  // repeats. Lines and errors keep separate last ids and cannot suppress each other.
  return sendToBoth(MessageId{timestamp, sequence}, consoleOnSecondary_, message);
}

int32_t ProtocolDecoder1Tcp::sendError(double timestamp, uint16_t sequence, uint8_t isError,
                                       int32_t errorCode, bool fbCode, const std::string& details,
                                       const std::string& location, const std::string& callStack) {
  // Cut what does not fit, least useful first: call stack, then location, then details.
  size_t budget = kMaxData - kErrorFixedData;
  // No cut exceeds the remaining budget, so the subtractions cannot wrap. With a budget of 100,
  // lengths of 60, 30 and 50 become 60, 30 and 10.
  const std::string_view d = nTcpMessages::CutUtf8(details, budget);
  budget -= d.size();
  const std::string_view l = nTcpMessages::CutUtf8(location, budget);
  budget -= l.size();
  const std::string_view c = nTcpMessages::CutUtf8(callStack, budget);
  OutgoingTcpMessage message(
      nTcpMessages::kTagError,
      kErrorFixedData + static_cast<uint32_t>(d.size() + l.size() + c.size()));
  message.Float(stamp(timestamp)).U16(sequence).U16(1).U32(static_cast<uint32_t>(errorCode));
  // Bit 0 marks an error and bit 1 carries fbCode, so both together give 3.
  message.U8(static_cast<uint8_t>((isError != 0 ? 1 : 0) | (fbCode ? 2 : 0)));
  // Each string follows its own two-byte length; an empty one still sends a length of zero, which
  // keeps the later fields in place.
  message.U16(static_cast<uint16_t>(d.size())).Bytes(d.data(), d.size());
  message.U16(static_cast<uint16_t>(l.size())).Bytes(l.data(), l.size());
  message.U16(static_cast<uint16_t>(c.size())).Bytes(c.data(), c.size());
  return sendToBoth(MessageId{timestamp, sequence}, errorOnSecondary_, message);
}

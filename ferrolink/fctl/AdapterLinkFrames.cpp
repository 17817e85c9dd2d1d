// The adapter link's frame traffic, interface state, bus statistics and logged state changes.
#include <libsocketcan.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstring>
#include <iostream>

#include "AdapterLink.h"

namespace nFctl {

namespace {

// Linux gives CAN FD interfaces an MTU of 72 and classic CAN ones 16; QueryFlagsUnlocked sets
// canFd_ from an exact match.
constexpr int kCanFdMtu = 72;

// Room for three time values of 64-bit seconds and nanoseconds, which also holds this platform's
// own timespec and a 32-bit platform's older form.
constexpr size_t kTimeValuesSize = 3 * 2 * sizeof(int64_t);
static_assert(3 * sizeof(timespec) <= kTimeValuesSize, "timespec fits the control area");

// The third (raw hardware) time value of an SO_TIMESTAMPING message in microseconds, 0 when the
// message has neither width.
uint64_t RawHardwareMicroseconds(const cmsghdr* message) {
  const uint8_t* data = CMSG_DATA(message);
  // cmsg_len includes the header. The caller must have checked that it is at least CMSG_LEN(0), or
  // this unsigned subtraction wraps. The remaining length picks the width: 48 bytes for 64-bit
  // values, 24 for 32-bit ones.
  const size_t length = message->cmsg_len - CMSG_LEN(0);
  int64_t seconds, nanoseconds;
  if (length == 3 * 2 * sizeof(int64_t)) {
    std::memcpy(&seconds, data + 4 * sizeof(int64_t), sizeof seconds);
    std::memcpy(&nanoseconds, data + 5 * sizeof(int64_t), sizeof nanoseconds);
  } else if (length == 3 * 2 * sizeof(int32_t)) {
    int32_t s, n;
    std::memcpy(&s, data + 4 * sizeof(int32_t), sizeof s);
    std::memcpy(&n, data + 5 * sizeof(int32_t), sizeof n);
    seconds = s;
    nanoseconds = n;
  } else {
    return 0;
  }
  // Fractions of a microsecond are cut off: 2 s and 345678 ns give 2000000 + 345 = 2000345.
  return static_cast<uint64_t>(seconds) * 1000000u + static_cast<uint64_t>(nanoseconds / 1000);
}

}  // namespace

std::string FormatBusLogLine(const std::string& message, const std::string& deviceName,
                             const std::string& interfaceName, const std::string& selector) {
  if (deviceName.empty()) return message + ": " + selector;
  return message + ": " + deviceName + " (" + interfaceName + ", " + selector + ")";
}

void PrintBusLogLine(const std::string& line) { std::cout << line << std::endl; }

std::string AdapterLink::FormatBusLogLine(const std::string& message) const {
  // ifr_name may fill all IFNAMSIZ bytes without a terminator, so its length is bounded.
  return nFctl::FormatBusLogLine(message, deviceName_,
                                 std::string(request_.ifr_name, strnlen(request_.ifr_name, IFNAMSIZ)), selector_);
}

void AdapterLink::LogBusEvent(int level, const std::string& message) const {
  (void)level;
  PrintBusLogLine(FormatBusLogLine(message));
}

int32_t AdapterLink::Send(const void* data, size_t length) {
  SharedGuard guard(lock_);
  ssize_t result = system_.Send(socket_, data, length, MSG_DONTWAIT);
  // The send does not wait, so a full transmit queue shows as ENOBUFS. The count is atomic because
  // the shared guard may admit several senders at once.
  if (result < 0 && errno == ENOBUFS) droppedSends_.fetch_add(1);
  return static_cast<int32_t>(result);
}

int32_t AdapterLink::Receive(void* buffer, size_t size, uint64_t* timestamp) {
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(kTimeValuesSize)] = {};
  iovec part{buffer, size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t result;
  {
    SharedGuard guard(lock_);
    result = system_.ReceiveMessage(socket_, &message, MSG_DONTWAIT);
  }
  if (timestamp == nullptr || result < 0) return static_cast<int32_t>(result);
  const size_t controlLength = std::min<size_t>(message.msg_controllen, sizeof control);
  message.msg_controllen = controlLength;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    // The length is checked before RawHardwareMicroseconds subtracts from it and CMSG_NXTHDR steps
    // by it. A message that is too short, runs past the received control bytes or comes from
    // another level ends the walk.
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_len < CMSG_LEN(0) ||
        reinterpret_cast<uint8_t*>(c) + c->cmsg_len > control + controlLength) {
      break;
    }
    if (c->cmsg_type != SO_TIMESTAMPING_OLD && c->cmsg_type != SO_TIMESTAMPING_NEW) continue;
    const uint64_t microseconds = RawHardwareMicroseconds(c);
    // Without a hardware time the caller's value stays as it was, so the caller must set it
    // beforehand.
    if (microseconds != 0) *timestamp = microseconds;
  }
  return static_cast<int32_t>(result);
}

bool AdapterLink::IsPresentUnlocked() {
  // The empty send is a probe. Only ENXIO, the error for a missing device, means absent; success
  // or another error, such as a refusal of the empty frame, means present.
  return !(system_.Send(socket_, nullptr, 0, MSG_DONTWAIT) < 0 && errno == ENXIO);
}

bool AdapterLink::IsPresent() {
  SharedGuard guard(lock_);
  return IsPresentUnlocked();
}

// Writes canFd_ as well as up, so callers hold the exclusive guard, even for a plain question such
// as IsInterfaceUp.
bool AdapterLink::QueryFlagsUnlocked(bool& up) {
  ifreq query = request_;
  if (system_.Ioctl(socket_, SIOCGIFFLAGS, &query) != 0) return false;
  up = (query.ifr_flags & IFF_UP) != 0;
  // ifr_flags and ifr_mtu share a union, so the second request starts from a fresh copy. If it
  // fails, canFd_ keeps its last value and the flags still count as read.
  query = request_;
  if (system_.Ioctl(socket_, SIOCGIFMTU, &query) == 0) canFd_ = query.ifr_mtu == kCanFdMtu;
  return true;
}

bool AdapterLink::IsInterfaceUpUnlocked() {
  bool up = false;
  return QueryFlagsUnlocked(up) && up;
}

bool AdapterLink::IsInterfaceUp() {
  ExclusiveGuard guard(lock_);
  return IsInterfaceUpUnlocked();
}

int32_t AdapterLink::GetBusStatistics(uint32_t& busErrors, uint32_t& arbitrationLosses, uint32_t& restarts,
                                      uint32_t& busOffCount, uint32_t& droppedSends, uint16_t& rxErrorCounter,
                                      uint16_t& txErrorCounter, int32_t& busState) {
  SharedGuard guard(lock_);
  const std::string name(request_.ifr_name, strnlen(request_.ifr_name, IFNAMSIZ));
  can_device_stats stats{};
  can_berr_counter counter{};
  int state = 0;
  // Each call runs only if the one before gave 0. The outputs are written after all three succeed,
  // so a failure leaves the caller's values alone.
  int result = system_.CanGetDeviceStats(name.c_str(), &stats);
  if (result == 0) result = system_.CanGetBerrCounter(name.c_str(), &counter);
  if (result == 0) result = system_.CanGetState(name.c_str(), &state);
  if (result != 0) return result;
  busErrors = stats.bus_error;
  arbitrationLosses = stats.arbitration_lost;
  restarts = stats.restarts;
  busOffCount = stats.bus_off;
  droppedSends = droppedSends_.load();
  rxErrorCounter = counter.rxerr;
  txErrorCounter = counter.txerr;
  busState = state;
  return 0;
}

bool AdapterLink::UpdateNetworkState() {
  ExclusiveGuard guard(lock_);
  bool up = false;
  // A failed query counts as down, so losing the interface after it was up logs the Down line
  // once.
  if (!QueryFlagsUnlocked(up)) up = false;
  if (createFlag_) {
    if (up && !networkUp_) LogBusEvent(0, "[halcyon] CANbus Network Up");
    if (!up && networkUp_) LogBusEvent(1, "[halcyon] CANbus Network Down");
    networkUp_ = up;
  }
  return up;
}

bool AdapterLink::UpdateConnectionState() {
  ExclusiveGuard guard(lock_);
  const bool present = IsPresentUnlocked();
  if (!createFlag_) return present;
  if (!present) {
    if (connected_) {
      LogBusEvent(1, "[halcyon] CANbus Disconnected");
    } else if (!failureReported_) {
      // failureReported_ keeps repeated polls of an adapter that never connected from logging this
      // line again.
      LogBusEvent(1, "[halcyon] CANbus Failed to Connect");
      failureReported_ = true;
    }
    connected_ = false;
    // Cleared without a Down line of its own, so that UpdateNetworkState logs Up again once the
    // adapter returns with its interface up.
    networkUp_ = false;
  } else if (!connected_) {
    LogBusEvent(0, "[halcyon] CANbus Connected");
    connected_ = true;
  }
  return present;
}

}  // namespace nFctl

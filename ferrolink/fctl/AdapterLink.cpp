// Opening the adapter link and the service-request transport.
#include "AdapterLink.h"

#include <linux/can.h>
#include <linux/can/raw.h>
#include <linux/sockios.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ByteOrder.h"
#include "TextUtilities.h"

namespace nFctl {

namespace {

constexpr int32_t kOpenFailed = -102;
constexpr int kTimestampingFlags = 88;  // raw hardware, software and receive-software time stamps
constexpr int kCanFdMtu = 72;

}  // namespace

// The pairs go into a local array first, so address stays untouched when one does not convert.
// Characters after the 32nd are ignored. If serial bytes 0 and 8 are A5 and 0F, the first address
// byte is AA.
bool HardwareAddressForSerial(const std::string& serial, HardwareAddress& address) {
  if (serial.size() < 32) return false;
  uint8_t bytes[16];
  for (size_t i = 0; i < 16; ++i) {
    char pair[3] = {serial[2 * i], serial[2 * i + 1], '\0'};
    if (std::sscanf(pair, "%2hhx", &bytes[i]) != 1) return false;
  }
  address.family = kHardwareFamilyCan;
  std::memset(address.bytes, 0, sizeof address.bytes);
  for (size_t i = 0; i < 8; ++i) address.bytes[i] = static_cast<uint8_t>(bytes[i] ^ bytes[i + 8]);
  return true;
}

// A failed send takes precedence over every other outcome, so each return checks it. replyLength
// is written only after the marker test, so the caller must preset it, as Transact does.
int32_t JudgeServiceReply(const ServiceRequest& request, uint16_t capacity, uint32_t& replyLength) {
  const uint8_t* b = request.bytes;
  const uint8_t status = b[FERROLINK_USB_SR_STATUS_OFFSET];
  const bool sendFailed = (status & FERROLINK_USB_SR_STATUS_SEND_FAILED) != 0;
  if ((status & FERROLINK_USB_SR_STATUS_RECEIVE_FAILED) != 0) return sendFailed ? -1008 : -1009;
  const uint16_t returned = LoadLE16(b + FERROLINK_USB_SR_CAPACITY_OFFSET);
  if (returned < FERROLINK_USB_SR_FRAME_OVERHEAD || b[FERROLINK_USB_SR_MARKER_OFFSET] != FERROLINK_USB_SR_MARKER_BYTE ||
      b[FERROLINK_USB_SR_MARKER_OFFSET + 1] != FERROLINK_USB_SR_MARKER_BYTE) {
    return sendFailed ? -1008 : -1010;
  }
  // The capacity is the caller's; the buffer's room bounds it as well, so a reply is never read
  // past the end of the buffer whatever a generic sender asked for.
  constexpr uint16_t kRoom = sizeof request.bytes - FERROLINK_USB_SR_PAYLOAD_OFFSET;
  replyLength = std::min<uint32_t>({LoadLE16(b + FERROLINK_USB_SR_LENGTH_OFFSET), capacity, kRoom});
  // With a length field of 100 and a capacity of 64, replyLength is 64 and the returned size must
  // be at least 64 plus the frame overhead.
  if (returned < replyLength + FERROLINK_USB_SR_FRAME_OVERHEAD) return sendFailed ? -1008 : -1010;
  return sendFailed ? -1008 : 0;
}

AdapterLink::AdapterLink(std::string selector, bool createFlag, LinkSystem& system, std::string setupProgram)
    : system_(system), setupProgram_(std::move(setupProgram)), selector_(std::move(selector)), createFlag_(createFlag) {}

AdapterLink::~AdapterLink() { Close(); }

// The interface name in request_ survives, so a later BindCurrentInterface can still use it. With
// socket_ at -1 a second call closes nothing.
void AdapterLink::CloseAndClear() noexcept {
  if (socket_ >= 0) system_.Close(socket_);
  socket_ = -1;
  state_ = kClosed;
  canFd_ = false;
  deviceName_.clear();
}

void AdapterLink::Close() noexcept {
  // Logged before clearing, because the line carries the device name, which CloseAndClear empties.
  if (createFlag_ && connected_) LogBusEvent(1, "[halcyon] CANbus Disconnected");
  CloseAndClear();
}

int32_t AdapterLink::OpenSocketUnlocked() {
  socket_ = system_.Socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
  if (socket_ < 0) {
    socket_ = -1;
    return -1;
  }
  const int enable = 1;
  // A refused option leaves socket_ set, so that the next CloseAndClear can close the descriptor.
  if (system_.SetSockOpt(socket_, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &enable, sizeof enable) != 0) return -1;
  const int flags = kTimestampingFlags;
  if (system_.SetSockOpt(socket_, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) != 0) return -1;
  return 0;
}

int32_t AdapterLink::Open(DeviceList& list) {
  ExclusiveGuard guard(lock_);
  return OpenUnlocked(list);
}

int32_t AdapterLink::OpenUnlocked(DeviceList& list) {
  CloseAndClear();
  if (OpenSocketUnlocked() != 0) return kOpenFailed;
  // A 32-character selector that fails as a serial number is still tried as a name below.
  if (selector_.size() == 32 && ConnectBySerial(selector_, list) == 0) {
    state_ = kOpenedBySerial;
    return 0;
  }
  if (ConnectByName(selector_, list) == 0) {
    state_ = kOpenedByName;
    return 0;
  }
  return kOpenFailed;
}

// The interface search must come before the bind: it needs the open socket and leaves the matching
// name in request_, which BindCurrentInterface reads.
int32_t AdapterLink::ConnectBySerial(const std::string& selector, DeviceList& list) {
  HardwareAddress address;
  if (!HardwareAddressForSerial(selector, address)) return -1;
  if (FindInterfaceByAddress(address) != 0) return -1;
  DeviceLookup lookup = list.FindBySerial(selector);
  if (!lookup.found) return -1;
  deviceName_ = lookup.record.name;
  return BindCurrentInterface() == 0 ? 0 : -1;
}

int32_t AdapterLink::ConnectByName(const std::string& name, DeviceList& list) {
  DeviceLookup lookup = list.FindByName(name);
  if (!lookup.found) return -1;
  return ConnectBySerial(lookup.record.serialNumber, list) == 0 ? 0 : -1;
}

int32_t AdapterLink::FindInterfaceByAddress(const HardwareAddress& address) {
  for (const std::string& name : system_.InterfaceNames()) {
    if (InterfaceHasAddress(address, name)) return 0;
  }
  return -1;
}

// The name is stored before the query, so after a search without a match request_ holds the last
// name tried.
bool AdapterLink::InterfaceHasAddress(const HardwareAddress& address, const std::string& name) {
  std::memset(request_.ifr_name, 0, sizeof request_.ifr_name);
  BoundedCopy(request_.ifr_name, name.c_str(), IFNAMSIZ);
  // The kernel writes its answer into the union behind the name in ifreq, so each query works on a
  // copy and request_ keeps its name intact.
  ifreq query = request_;
  if (system_.Ioctl(socket_, SIOCGIFHWADDR, &query) != 0) return false;
  return query.ifr_hwaddr.sa_family == address.family &&
         std::memcmp(query.ifr_hwaddr.sa_data, address.bytes, sizeof address.bytes) == 0;
}

int32_t AdapterLink::BindCurrentInterface() {
  ifreq query = request_;
  int result = system_.Ioctl(socket_, SIOCGIFINDEX, &query);
  if (result != 0) return result;
  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex = query.ifr_ifindex;
  result = system_.Bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result != 0) return result;
  query = request_;
  // A failed query leaves canFd_ as it was. An interface limited to classic CAN frames reports 16
  // here instead of 72.
  if (system_.Ioctl(socket_, SIOCGIFMTU, &query) == 0) canFd_ = query.ifr_mtu == kCanFdMtu;
  return 0;
}

int32_t AdapterLink::BindInterface(const std::string& name) {
  if (name.size() >= IFNAMSIZ) return -1;  // the kernel would not know the cut name
  std::memset(request_.ifr_name, 0, sizeof request_.ifr_name);
  // The zeroed array supplies the terminator: at most 15 characters are copied into 16 bytes.
  std::memcpy(request_.ifr_name, name.data(), name.size());
  return BindCurrentInterface();
}

int32_t AdapterLink::Transact(ServiceRequest& request, uint32_t& replyLength) {
  SharedGuard guard(lock_);
  replyLength = 0;
  // Read before the ioctl, because afterwards the same field is taken as the returned size.
  const uint16_t capacity = LoadLE16(request.bytes + FERROLINK_USB_SR_CAPACITY_OFFSET);
  // Transactions hold the lock shared and can overlap, so each needs its own copy to carry its
  // buffer pointer.
  ifreq query = request_;
  query.ifr_data = reinterpret_cast<char*>(request.bytes);
  const int result = system_.Ioctl(socket_, SIOCDEVPRIVATE + FERROLINK_USB_IOCTL_DIAG, &query);
  // Judged before the ioctl's result is looked at, so replyLength may be non-zero even when -1007
  // is returned.
  const int32_t judged = JudgeServiceReply(request, capacity, replyLength);
  return result < 0 ? -1007 : judged;
}

// A result of 0 can mean an idle bus or a failed ioctl.
uint8_t AdapterLink::QueryBusUtilisation() {
  SharedGuard guard(lock_);
  uint8_t load = 0;
  ifreq query = request_;
  query.ifr_data = reinterpret_cast<char*>(&load);
  return system_.Ioctl(socket_, SIOCDEVPRIVATE + FERROLINK_USB_IOCTL_BUSUTIL, &query) < 0 ? 0 : load;
}

int32_t AdapterLink::Setup() {
  SharedGuard guard(lock_);
  const std::string name(request_.ifr_name, strnlen(request_.ifr_name, IFNAMSIZ));
  return RunSetupProgram(name, setupProgram_);
}

// The new socket is not bound yet; BindCurrentInterface or BindInterface must follow to tie it to
// an interface.
int32_t AdapterLink::ReopenSocket() {
  CloseAndClear();
  return OpenSocketUnlocked() == 0 ? 0 : -1;
}

int32_t AdapterLink::CloseSocket() {
  int result = socket_ >= 0 ? system_.Close(socket_) : 0;
  // Reset first, or CloseAndClear would close the same descriptor a second time.
  socket_ = -1;
  CloseAndClear();
  return result;
}

uint8_t AdapterLink::GetState() {
  SharedGuard guard(lock_);
  return state_;
}

std::string AdapterLink::GetInterfaceName() {
  SharedGuard guard(lock_);
  return std::string(request_.ifr_name, strnlen(request_.ifr_name, IFNAMSIZ));
}

bool AdapterLink::IsCanFd() {
  SharedGuard guard(lock_);
  return canFd_;
}

// List order decides: a record matching by name wins over a later one matching by serial number.
DeviceRecord AdapterLink::GetDeviceRecord(DeviceList& list) {
  for (const DeviceRecord& record : list.Snapshot()) {
    if (selector_ == "*" || selector_ == record.serialNumber || selector_ == record.name) return record;
  }
  DeviceRecord none;
  std::memset(&none, 0, sizeof none);
  return none;
}

}  // namespace nFctl

// The simulated adapter driver: interfaces, raw CAN sockets, the interface and private ioctls, and
// the set-up and inspection calls of the tests.
#include <linux/can.h>
#include <linux/can/netlink.h>
#include <linux/can/raw.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "FerrolinkSimSysfs.h"
#include "ferrolink/usb/ServiceRequest.h"
#include "Simulator.h"

namespace ferrolink_sim {
namespace detail {

namespace {

using Guard = std::lock_guard<std::mutex>;

// The driver's user copies: this process's memory is the caller's.
unsigned long CopyBytes(void* to, const void* from, unsigned long count) {
  std::memcpy(to, from, count);
  // The kernel's copy functions return the number of bytes left uncopied, so 0 means complete
  // success.
  return 0;
}

// Compares at most IFNAMSIZ characters, because a name from an ifreq may fill the field without a
// terminating zero. The first adapter with the name decides: if it is absent or hidden and
// visibleOnly is set, the search ends with nullptr.
Adapter* FindByName(World& world, const char* name, bool visibleOnly) {
  for (Adapter& a : world.adapters) {
    if (std::strncmp(a.spec.interfaceName.c_str(), name, IFNAMSIZ) == 0) {
      if (visibleOnly && (!a.present || a.hiddenPolls != 0)) return nullptr;
      return &a;
    }
  }
  return nullptr;
}

// The system's index of a host interface, 0 when it has none.
int SystemIndex(const std::string& name) {
  ifreq request{};
  // The structure starts zeroed and one character less than its size is copied, so the name stays
  // terminated even when it is cut.
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  return SystemInterfaceRequest(SIOCGIFINDEX, &request) == 0 ? request.ifr_ifindex : 0;
}

// A host interface is looked up in the system on each call, since its index belongs to the kernel.
// The others carry a number from world.nextIndex.
int IndexOf(const Adapter& a) { return a.spec.hostInterface ? SystemIndex(a.spec.interfaceName) : a.interfaceIndex; }

Adapter* FindByIndex(World& world, int index) {
  for (Adapter& a : world.adapters) {
    // Index 0 must match nothing, because IndexOf returns 0 for a host interface that the system
    // does not have.
    if (index != 0 && IndexOf(a) == index && a.present && a.hiddenPolls == 0) return &a;
  }
  return nullptr;
}

int Fail(int error) {
  errno = error;
  return -1;
}

// The fault that applies to this request, if any; counts the request against every matching one.
const Fault* MatchFault(Adapter& a, int service) {
  const Fault* hit = nullptr;
  for (Fault& f : a.faults) {
    // A negative serviceId matches every service.
    if (f.serviceId >= 0 && f.serviceId != service) continue;
    // Counts even after another fault has been chosen, so the windows of overlapping faults
    // advance together. The fault injected first wins.
    uint32_t index = f.seen++;
    // The window is counted in matching requests: skip 2 and times 3 hit the requests with index
    // 2, 3 and 4. A negative times leaves the window open from skip onwards.
    if (hit == nullptr && index >= f.skip && (f.times < 0 || index < f.skip + static_cast<uint32_t>(f.times))) {
      hit = &f;
    }
  }
  return hit;
}

// SIOCDEVPRIVATE + 2: the request read from and the reply written to the caller's buffer with the
// codec's functions, in the order a driver uses them.
int ServeServiceRequest(World& world, Adapter& a, uint8_t* user) {
  uint16_t txLength = ferrolink_usb_get_ioctl_tx_len(user, CopyBytes);
  // A transmit length of 0 means that there is nothing to send, so the request ends before it is
  // journaled or counted.
  if (txLength == 0) return Fail(EINVAL);
  uint16_t capacity = 0, timeout = 0;
  if (ferrolink_usb_fill_ioctl_rx_info(user, &capacity, &timeout, CopyBytes) != 0) return Fail(EFAULT);
  std::vector<uint8_t> tx(txLength);
  if (ferrolink_usb_fill_ioctl_tx_data(user, tx.data(), txLength, CopyBytes) != 0) return Fail(EFAULT);
  const uint8_t* payload = tx.data() + FERROLINK_USB_SR_FRAME_OVERHEAD;
  const size_t payloadLength = txLength - FERROLINK_USB_SR_FRAME_OVERHEAD;
  // A request without payload has no service id. It is counted under -1, and just the faults that
  // match every service apply to it.
  const int service = payloadLength > 0 ? payload[0] : -1;

  if (world.journalEnabled) {
    // The adapter's number is its distance from the start of the vector, the same number that
    // AddAdapter returned. The bytes are the head of the caller's buffer up to the marker offset,
    // followed by the transmitted frame.
    Request r{static_cast<int>(&a - world.adapters.data()), std::vector<uint8_t>(user, user + FERROLINK_USB_SR_MARKER_OFFSET)};
    r.bytes.insert(r.bytes.end(), tx.begin(), tx.end());
    world.journal.push_back(std::move(r));
  }
  // Journal and count come before the faults, so a test also sees the requests that were made to
  // fail.
  ++a.requests[service];
  world.dirty = true;

  const Fault* fault = MatchFault(a, service);
  // The kind means something only together with a non-null fault; without one it is a filler
  // value. That is why each test below checks the pointer too.
  const FaultKind kind = fault != nullptr ? fault->kind : FaultKind::kIoctlFails;
  // The ioctl itself fails here, before the firmware is asked, so the adapter's state does not
  // change.
  if (fault != nullptr && kind == FaultKind::kIoctlFails) return Fail(fault->error);
  // Transfer errors are reported inside the caller's buffer while the ioctl returns 0. The
  // firmware is not asked in this case either.
  if (fault != nullptr && (kind == FaultKind::kSendFailed || kind == FaultKind::kSendAndReceiveFailed)) {
    ferrolink_usb_fill_ioctl_tx_error(user, CopyBytes, CopyBytes);
    if (kind == FaultKind::kSendAndReceiveFailed) ferrolink_usb_fill_ioctl_rx_error(user, CopyBytes, CopyBytes);
    return 0;
  }

  FirmwareReply reply;
  // Both negative replies replace the firmware's answer, so the request has no effect on the
  // adapter. The fault kinds handled further down let the firmware act and then spoil its reply.
  if (fault != nullptr && kind == FaultKind::kNegativeReply) {
    reply.payload = {0x7F, static_cast<uint8_t>(service), fault->code};
  } else if (fault != nullptr && kind == FaultKind::kShortNegativeReply) {
    reply.payload = {0x7F};
  } else {
    reply = HandleFirmwareRequest(a, payload, payloadLength);
  }

  int result = 0;
  // The request has been carried out and just its answer is lost. A reset with this fault still
  // re-enumerates the adapter at the end.
  if (fault != nullptr && kind == FaultKind::kReceiveFailed) {
    ferrolink_usb_fill_ioctl_rx_error(user, CopyBytes, CopyBytes);
  } else {
    if (fault != nullptr && kind == FaultKind::kEmptyReply) reply.payload.clear();
    // Raises the reply id by one, so the answer 0xFD to service 0xBD arrives as 0xFE.
    if (fault != nullptr && kind == FaultKind::kWrongReplyId && !reply.payload.empty()) ++reply.payload[0];
    // Here code is the number of payload bytes to keep. The length field is computed afterwards
    // and agrees with the cut: a 16-byte status reply with code 4 is announced and sent as 4
    // bytes.
    if (fault != nullptr && kind == FaultKind::kCutReply && reply.payload.size() > fault->code) {
      reply.payload.resize(fault->code);
    }
    uint16_t length = static_cast<uint16_t>(reply.payload.size());
    // Changes just the announced length, not the data, so the field promises more than the
    // caller's buffer can hold: a capacity of 64 gives 74.
    if (fault != nullptr && kind == FaultKind::kLengthAboveCapacity) length = static_cast<uint16_t>(capacity + 10);
    // Two marker bytes, the payload length with its low byte first, then the payload. A 99-byte
    // information reply has the length bytes 0x63 0x00 and makes a frame of 103 bytes.
    std::vector<uint8_t> frame = {FERROLINK_USB_SR_MARKER_BYTE, FERROLINK_USB_SR_MARKER_BYTE,
                                  static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    frame.insert(frame.end(), reply.payload.begin(), reply.payload.end());
    if (fault != nullptr && kind == FaultKind::kUnmarkedReply) frame[0] = 0x55;
    // Never copies more than the capacity the caller stated, whatever length the frame announces.
    size_t count = std::min<size_t>(frame.size(), capacity);
    // Leaves the two marker bytes at most, so the reply ends before its length field.
    if (fault != nullptr && kind == FaultKind::kShortReply) count = std::min<size_t>(count, 2);
    if (ferrolink_usb_fill_ioctl_rx_data(user, frame.data(), static_cast<uint16_t>(count), CopyBytes) != 0) {
      result = Fail(EFAULT);
    }
  }
  // Comes last, so the reply is already in the caller's buffer when the adapter changes its mode
  // and index and perhaps disappears. A failed copy of the reply does not prevent it.
  if (reply.reenumerate) ReenumerateLocked(world, a, reply.mode);
  return result;
}

void FillHardwareAddress(const std::string& serial, sockaddr& address) {
  std::memset(&address, 0, sizeof address);
  address.sa_family = kArphrdCan;
  uint8_t bytes[14];
  // If the serial number does not convert, the address bytes stay zero and the family alone marks
  // the interface as CAN.
  if (HardwareAddressOf(serial, bytes)) std::memcpy(address.sa_data, bytes, sizeof bytes);
}

}  // namespace

// Uses raw system calls, so a preloaded replacement of socket or ioctl is not entered. Callers may
// hold the world's mutex, which is not recursive, and coming back into the simulator from here
// would block.
int SystemInterfaceRequest(unsigned long request, ifreq* data) {
  const long fd = ::syscall(SYS_socket, AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const long result = ::syscall(SYS_ioctl, fd, request, data);
  // Saved because closing the descriptor may overwrite errno, which the caller needs from the
  // ioctl.
  const int error = errno;
  ::syscall(SYS_close, fd);
  errno = error;
  return result == 0 ? 0 : -1;
}

// Created at first use and deliberately kept until the process ends, so calls made during exit,
// after static objects are destroyed, still find a valid world and mutex.
World& TheWorld() {
  static World* world = new World();
  return *world;
}

// The suffix Locked marks functions whose caller must already hold world.mutex. A times of 0 means
// no failure, a positive value counts down with each failing call, and a negative one fails
// without end. With times 2 the next two calls fail and the third goes through.
bool ShouldFailLocked(World& world, Call call) {
  CallFailure& f = world.failures[static_cast<size_t>(call)];
  if (f.times == 0) return false;
  if (f.times > 0) --f.times;
  errno = f.error;
  return true;
}

// Brings the directory entry in line with the adapter's current state, so it has to run after the
// fields that it reads are changed. An absent or hidden adapter loses its entry, and without a
// root nothing is written.
void WriteSysfsEntryLocked(World& world, const Adapter& a) {
  if (world.sysfsRoot.empty()) return;
  if (!a.present || a.hiddenPolls != 0) {
    RemoveUsbEntry(world.sysfsRoot, a.spec.usbPort);
    return;
  }
  // A letter set by the test overrides the one that follows from the mode, which allows an entry
  // that contradicts the mode.
  char letter = a.sysfsLetter != 0 ? a.sysfsLetter : (a.spec.mode == Mode::kApplication ? 'A' : 'B');
  std::string serial = std::string(1, letter) + "-" + a.spec.serial + "-" + a.spec.name;
  WriteUsbEntry(world.sysfsRoot, a.spec.usbPort, AdapterUsbAttributes(serial, a.spec.bcdDevice));
}

void ReenumerateLocked(World& world, Adapter& a, Mode mode) {
  a.spec.mode = mode;
  // A name sent to the firmware waits in pendingName and takes effect here, as the adapter comes
  // back.
  if (a.namePending) {
    a.spec.name = Utf16ToUtf8(a.pendingName);
    a.namePending = false;
  }
  ++a.reenumerations;
  // The new index cuts off sockets bound to the old one: FindByIndex no longer finds the adapter
  // and Send fails with ENXIO. A host interface keeps the system's index instead.
  a.interfaceIndex = world.nextIndex++;
  // Must be set before the entry is updated below, because a non-zero count makes that call remove
  // the entry. With 0 the adapter stays visible throughout.
  a.hiddenPolls = a.reenumerationPolls;
  world.dirty = true;
  WriteSysfsEntryLocked(world, a);
}

// Time passes in polls here. With hiddenPolls at 2 the first poll leaves the adapter out, the
// second brings it to 0 and lists it. A poll that is made to fail returns before the counters
// change. Names are appended to what the caller passes in.
bool PollInterfacesLocked(World& world, std::vector<std::string>& names) {
  if (ShouldFailLocked(world, Call::kInterfaceList)) return false;
  for (Adapter& a : world.adapters) {
    if (a.hiddenPolls > 0) {
      if (--a.hiddenPolls == 0) WriteSysfsEntryLocked(world, a);
      world.dirty = true;
    }
  }
  for (const Adapter& a : world.adapters) {
    if (a.present && a.hiddenPolls == 0) names.push_back(a.spec.interfaceName);
  }
  return true;
}

// Also true for absent and hidden adapters, unlike FindByName with visibleOnly. IoctlLocked relies
// on this to answer ENODEV for them itself.
bool IsAdapterInterfaceLocked(const World& world, const char* name) {
  for (const Adapter& a : world.adapters) {
    if (std::strncmp(a.spec.interfaceName.c_str(), name, IFNAMSIZ) == 0) return true;
  }
  return false;
}

// Returns false, with *result untouched, when the request does not concern the simulator. On true
// the request has been answered, and a failure shows as -1 in *result with errno set.
bool IoctlLocked(World& world, int fd, unsigned long request, void* argument, int* result) {
  ifreq* req = static_cast<ifreq*>(argument);
  const bool simulatedSocket = world.sockets.count(fd) != 0;
  const bool interfaceRequest = request == SIOCGIFHWADDR || request == SIOCGIFINDEX || request == SIOCGIFMTU ||
                                request == SIOCGIFFLAGS;
  const bool privateRequest = request == SIOCDEVPRIVATE + FERROLINK_USB_IOCTL_DIAG ||
                              request == SIOCDEVPRIVATE + FERROLINK_USB_IOCTL_BUSUTIL;
  if (req == nullptr) return false;
  // One byte longer than the field, so a name that fills all of ifr_name is still terminated for
  // the comparisons.
  char name[IFNAMSIZ + 1] = {};
  std::memcpy(name, req->ifr_name, IFNAMSIZ);
  const bool otherName = std::find(world.otherInterfaces.begin(), world.otherInterfaces.end(), name) !=
                         world.otherInterfaces.end();
  // An adapter's name is answered on any descriptor, since programs query interfaces through
  // ordinary sockets. Another interface is answered just on a simulated socket; elsewhere the
  // request is left to the caller.
  if (interfaceRequest && !IsAdapterInterfaceLocked(world, name) && !(simulatedSocket && otherName)) return false;
  if (privateRequest && !simulatedSocket) return false;
  if (!interfaceRequest && !privateRequest) return false;

  *result = 0;
  // An adapter takes precedence when its name is also listed among the other interfaces.
  if (interfaceRequest && otherName && !IsAdapterInterfaceLocked(world, name)) {
    // An ordinary network interface: only its hardware address and index are of interest.
    if (request == SIOCGIFHWADDR) {
      std::memset(&req->ifr_hwaddr, 0, sizeof req->ifr_hwaddr);
      req->ifr_hwaddr.sa_family = ARPHRD_ETHER;
      req->ifr_hwaddr.sa_data[0] = 0x02;
    } else if (request == SIOCGIFINDEX) {
      req->ifr_ifindex = 2;
    } else {
      *result = Fail(EOPNOTSUPP);
    }
    return true;
  }
  // The name may belong to an adapter that is hidden after a re-enumeration. The caller then gets
  // ENODEV, as for an unplugged device.
  Adapter* a = FindByName(world, name, true);
  if (a == nullptr) {
    *result = Fail(ENODEV);
    return true;
  }
  switch (request) {
    case SIOCGIFHWADDR:
      if (ShouldFailLocked(world, Call::kGetHardwareAddress)) *result = -1;
      else FillHardwareAddress(a->spec.serial, req->ifr_hwaddr);
      break;
    case SIOCGIFINDEX:
      // For a host interface the system supplies the index and the flags, while the hardware
      // address and the MTU come from the simulated adapter.
      if (ShouldFailLocked(world, Call::kGetIndex)) *result = -1;
      else if (a->spec.hostInterface) *result = SystemInterfaceRequest(request, req);
      else req->ifr_ifindex = a->interfaceIndex;
      break;
    case SIOCGIFMTU:
      if (ShouldFailLocked(world, Call::kGetMtu)) *result = -1;
      else req->ifr_mtu = a->mtu;
      break;
    case SIOCGIFFLAGS:
      if (ShouldFailLocked(world, Call::kGetFlags)) *result = -1;
      else if (a->spec.hostInterface) *result = SystemInterfaceRequest(request, req);
      else req->ifr_flags = static_cast<short>(IFF_NOARP | (a->networkUp ? IFF_UP | IFF_RUNNING : 0));
      break;
    case SIOCDEVPRIVATE + FERROLINK_USB_IOCTL_BUSUTIL:
      if (ShouldFailLocked(world, Call::kBusLoad)) *result = -1;
      else std::memcpy(req->ifr_data, &a->busLoad, 1);
      break;
    // The filters above leave the diagnostic request as the one that can arrive here.
    default:
      *result = ServeServiceRequest(world, *a, reinterpret_cast<uint8_t*>(req->ifr_data));
      break;
  }
  return true;
}

// Registers a descriptor that was opened elsewhere. A state already stored for the same number is
// replaced, so an earlier binding is forgotten.
void AdoptSocket(int fd) {
  World& w = TheWorld();
  Guard g(w.mutex);
  SocketState s;
  s.open = true;
  w.sockets[fd] = s;
}

bool IsSimulatedSocket(int fd) {
  World& w = TheWorld();
  Guard g(w.mutex);
  return w.sockets.count(fd) != 0;
}

void ForgetSocket(int fd) {
  World& w = TheWorld();
  Guard g(w.mutex);
  w.sockets.erase(fd);
}

bool IoctlIfSimulated(int fd, unsigned long request, void* argument, int* result) {
  World& w = TheWorld();
  Guard g(w.mutex);
  return IoctlLocked(w, fd, request, argument, result);
}

bool PollAdapterInterfaces(std::vector<std::string>& names) {
  World& w = TheWorld();
  Guard g(w.mutex);
  return PollInterfacesLocked(w, names);
}

bool IsAdapterInterface(const char* name) {
  World& w = TheWorld();
  Guard g(w.mutex);
  return IsAdapterInterfaceLocked(w, name);
}

// Asks the adapters first, then the system, and falls back to a text such as "#7". The block ends
// the lock before the system is asked.
std::string InterfaceNameOfIndex(int index) {
  {
    World& w = TheWorld();
    Guard g(w.mutex);
    if (const Adapter* a = FindByIndex(w, index)) return a->spec.interfaceName;
  }
  ifreq request{};
  request.ifr_ifindex = index;
  if (SystemInterfaceRequest(SIOCGIFNAME, &request) == 0) return std::string(request.ifr_name, strnlen(request.ifr_name, IFNAMSIZ));
  return "#" + std::to_string(index);
}

// Reads and clears the flag under one lock, so a change made by another thread is reported by this
// call or by the next one and does not get lost.
bool TakeDirty() {
  World& w = TheWorld();
  Guard g(w.mutex);
  bool dirty = w.dirty;
  w.dirty = false;
  return dirty;
}

}  // namespace detail

using detail::Guard;
using detail::TheWorld;
using detail::World;

namespace {

// The checked access throws std::out_of_range for an unknown number. A negative one becomes a huge
// index in the cast and is caught in the same way.
Adapter& At(World& w, int adapter) { return w.adapters.at(static_cast<size_t>(adapter)); }

}  // namespace

// Forgets the state in memory and restarts the numbering, with descriptors from 1000 and interface
// indexes from 100. Entries already written below the sysfs root are not removed.
void Reset() {
  World& w = TheWorld();
  Guard g(w.mutex);
  w.sysfsRoot.clear();
  w.adapters.clear();
  w.otherInterfaces.clear();
  w.sockets.clear();
  w.nextDescriptor = 1000;
  w.nextIndex = 100;
  w.failures = {};
  w.journal.clear();
  w.journalEnabled = true;
  w.dirty = false;
}

void SetSysfsRoot(const std::string& root) {
  World& w = TheWorld();
  Guard g(w.mutex);
  w.sysfsRoot = root;
  // Adapters added before the root was known get their entries now. Those below a previous root
  // stay where they are.
  for (const Adapter& a : w.adapters) detail::WriteSysfsEntryLocked(w, a);
}

std::string SysfsRoot() {
  World& w = TheWorld();
  Guard g(w.mutex);
  return w.sysfsRoot;
}

// Returns the position in the vector as the adapter's number. Adapters are not removed one by one,
// so the number stays valid until Reset or LoadState replaces the list. To unplug one, use
// SetPresent.
int AddAdapter(const AdapterSpec& spec) {
  World& w = TheWorld();
  Guard g(w.mutex);
  Adapter a;
  a.spec = spec;
  a.interfaceIndex = w.nextIndex++;
  w.adapters.push_back(a);
  detail::WriteSysfsEntryLocked(w, w.adapters.back());
  w.dirty = true;
  return static_cast<int>(w.adapters.size() - 1);
}

void AddOtherInterface(const std::string& name) {
  World& w = TheWorld();
  Guard g(w.mutex);
  w.otherInterfaces.push_back(name);
}

int AdapterCount() {
  World& w = TheWorld();
  Guard g(w.mutex);
  return static_cast<int>(w.adapters.size());
}

// Returns a copy, so the caller can inspect it without the lock, but later changes do not show in
// it.
Adapter GetAdapter(int adapter) {
  World& w = TheWorld();
  Guard g(w.mutex);
  return At(w, adapter);
}

// The change runs with the mutex held, so it must not call the simulator's public functions, which
// would lock the same mutex again. The sysfs entry is brought up to date afterwards.
void ModifyAdapter(int adapter, const std::function<void(Adapter&)>& change) {
  World& w = TheWorld();
  Guard g(w.mutex);
  change(At(w, adapter));
  w.dirty = true;
  detail::WriteSysfsEntryLocked(w, At(w, adapter));
}

void InjectFault(int adapter, const Fault& fault) {
  ModifyAdapter(adapter, [&](Adapter& a) { a.faults.push_back(fault); });
}

// Replaces an earlier setting for the same call, so a times of 0 switches the failure off.
void FailCalls(Call call, int error, int32_t times) {
  World& w = TheWorld();
  Guard g(w.mutex);
  w.failures[static_cast<size_t>(call)] = {error, times};
}

void Reenumerate(int adapter, Mode mode) {
  World& w = TheWorld();
  Guard g(w.mutex);
  detail::ReenumerateLocked(w, At(w, adapter), mode);
}

// ModifyAdapter then removes or restores the sysfs entry, but the interface index stays the same,
// unlike after Reenumerate.
void SetPresent(int adapter, bool present) {
  ModifyAdapter(adapter, [&](Adapter& a) { a.present = present; });
}

void QueueFrame(int adapter, const Frame& frame) {
  World& w = TheWorld();
  Guard g(w.mutex);
  At(w, adapter).frames.push_back(frame);
}

std::vector<Request> Journal() {
  World& w = TheWorld();
  Guard g(w.mutex);
  return w.journal;
}

void SetJournalEnabled(bool enabled) {
  World& w = TheWorld();
  Guard g(w.mutex);
  w.journalEnabled = enabled;
}

void ClearJournal() {
  World& w = TheWorld();
  Guard g(w.mutex);
  w.journal.clear();
}

// Folds the 16 bytes of the serial number into 8 by XOR: if byte 0 is 0x12 and byte 8 is 0x34,
// address[0] is 0x26. The last six bytes are zero. The address is written after all digits have
// been checked, so it stays untouched when the result is false.
bool HardwareAddressOf(const std::string& serial, uint8_t (&address)[14]) {
  if (serial.size() != 32) return false;
  uint8_t bytes[16];
  for (size_t i = 0; i < 16; ++i) {
    int value = 0;
    for (size_t j = 0; j < 2; ++j) {
      char c = serial[2 * i + j];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  std::memset(address, 0, sizeof address);
  for (size_t i = 0; i < 8; ++i) address[i] = static_cast<uint8_t>(bytes[i] ^ bytes[i + 8]);
  return true;
}

void SetNextDescriptor(int fd) {
  World& w = TheWorld();
  Guard g(w.mutex);
  w.nextDescriptor = fd;
}

int OpenSocketCount() {
  World& w = TheWorld();
  Guard g(w.mutex);
  return static_cast<int>(w.sockets.size());
}

SocketState GetSocket(int fd) {
  World& w = TheWorld();
  Guard g(w.mutex);
  auto it = w.sockets.find(fd);
  return it == w.sockets.end() ? SocketState() : it->second;
}

int Socket(int domain, int type, int protocol) {
  World& w = TheWorld();
  Guard g(w.mutex);
  // The close-on-exec and non-blocking flags may be combined with the type, so they are masked out
  // before the comparison.
  if (domain != PF_CAN || (type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK)) != SOCK_RAW || protocol != CAN_RAW) {
    return detail::Fail(EAFNOSUPPORT);
  }
  if (detail::ShouldFailLocked(w, Call::kSocket)) return -1;
  int fd = w.nextDescriptor++;
  while (w.sockets.count(w.nextDescriptor) != 0) ++w.nextDescriptor;
  SocketState s;
  s.open = true;
  w.sockets[fd] = s;
  return fd;
}

// Records the two options that tests can inspect through GetSocket and accepts all others without
// effect. A value shorter than an int counts as 0.
int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) {
  World& w = TheWorld();
  Guard g(w.mutex);
  auto it = w.sockets.find(fd);
  if (it == w.sockets.end()) return detail::Fail(EBADF);
  if (detail::ShouldFailLocked(w, Call::kSetSockOpt)) return -1;
  int v = 0;
  if (value != nullptr && length >= sizeof v) std::memcpy(&v, value, sizeof v);
  if (level == SOL_CAN_RAW && name == CAN_RAW_FD_FRAMES) it->second.fdFrames = v;
  if (level == SOL_SOCKET && (name == SO_TIMESTAMPING_OLD || name == SO_TIMESTAMPING_NEW)) it->second.timestamping = v;
  return 0;
}

int Bind(int fd, const sockaddr* address, socklen_t length) {
  World& w = TheWorld();
  Guard g(w.mutex);
  auto it = w.sockets.find(fd);
  if (it == w.sockets.end()) return detail::Fail(EBADF);
  if (detail::ShouldFailLocked(w, Call::kBind)) return -1;
  sockaddr_can can{};
  if (address == nullptr || length < sizeof can) return detail::Fail(EINVAL);
  // Copied into a local structure because the caller's pointer need not be aligned for
  // sockaddr_can.
  std::memcpy(&can, address, sizeof can);
  // Index 0, which in SocketCAN means all interfaces, is rejected here because FindByIndex does
  // not match it.
  if (can.can_family != AF_CAN || detail::FindByIndex(w, can.can_ifindex) == nullptr) return detail::Fail(ENODEV);
  it->second.boundIndex = can.can_ifindex;
  return 0;
}

int Ioctl(int fd, unsigned long request, void* argument) {
  World& w = TheWorld();
  Guard g(w.mutex);
  if (w.sockets.count(fd) == 0) return detail::Fail(EBADF);
  int result = 0;
  // There is no system call to fall back to here, so a request that the simulator does not serve
  // becomes an error.
  if (!detail::IoctlLocked(w, fd, request, argument, &result)) return detail::Fail(request == SIOCGIFHWADDR ? ENODEV : ENOTTY);
  return result;
}

ssize_t Send(int fd, const void* data, size_t length, int flags) {
  (void)data;
  (void)flags;
  World& w = TheWorld();
  Guard g(w.mutex);
  auto it = w.sockets.find(fd);
  if (it == w.sockets.end()) return detail::Fail(EBADF);
  // The adapter is looked up again for each frame, so a socket bound before a re-enumeration fails
  // with ENXIO. This comes before the injected failure and does not use one up.
  Adapter* a = detail::FindByIndex(w, it->second.boundIndex);
  if (a == nullptr) return detail::Fail(ENXIO);
  if (detail::ShouldFailLocked(w, Call::kSend)) return -1;
  // The size tells the two frame kinds apart: 16 bytes for classic CAN and 72 for CAN FD. The
  // content is not looked at; the frame is just counted.
  if (length != CAN_MTU && length != CANFD_MTU) return detail::Fail(EINVAL);
  ++a->framesSent;
  return static_cast<ssize_t>(length);
}

// Does not wait: with no adapter or no queued frame the result is EAGAIN, even on a blocking
// socket. Just the first buffer of the message is filled.
ssize_t ReceiveMessage(int fd, msghdr* message, int flags) {
  (void)flags;
  World& w = TheWorld();
  Guard g(w.mutex);
  auto it = w.sockets.find(fd);
  if (it == w.sockets.end()) return detail::Fail(EBADF);
  if (detail::ShouldFailLocked(w, Call::kReceive)) return -1;
  Adapter* a = detail::FindByIndex(w, it->second.boundIndex);
  if (a == nullptr || a->frames.empty()) return detail::Fail(EAGAIN);
  Frame frame = a->frames.front();
  // The frame leaves the queue even when the buffer is too small, as a datagram does. A 72-byte
  // frame read into 16 bytes returns 16 with MSG_TRUNC, and the rest is gone.
  a->frames.pop_front();
  size_t room = message->msg_iovlen > 0 ? message->msg_iov[0].iov_len : 0;
  size_t count = std::min(room, frame.bytes.size());
  if (count > 0) std::memcpy(message->msg_iov[0].iov_base, frame.bytes.data(), count);
  message->msg_flags = count < frame.bytes.size() ? MSG_TRUNC : 0;

  size_t controlLength = 0;
  if (frame.form != TimestampForm::kNone) {
    uint8_t values[48] = {};
    size_t size;
    int type;
    if (frame.form == TimestampForm::kOld32) {
      // A timestamping message carries three pairs of seconds and nanoseconds, and the raw
      // hardware time is the third. The first two pairs stay zero in all three forms. This form
      // uses 32-bit fields and takes 24 bytes.
      int32_t times[6] = {0, 0, 0, 0, static_cast<int32_t>(frame.seconds), static_cast<int32_t>(frame.nanoseconds)};
      size = sizeof times;
      std::memcpy(values, times, size);
      type = SO_TIMESTAMPING_OLD;
    } else if (frame.form == TimestampForm::kOld) {
      // Uses the process's own timespec, so its size follows the platform: 48 bytes where both
      // members have 64 bits, which is also the size of the buffer.
      timespec times[3] = {};
      times[2].tv_sec = static_cast<time_t>(frame.seconds);
      times[2].tv_nsec = static_cast<long>(frame.nanoseconds);
      size = sizeof times;
      std::memcpy(values, times, size);
      type = SO_TIMESTAMPING_OLD;
    } else {
      int64_t times[6] = {0, 0, 0, 0, frame.seconds, frame.nanoseconds};
      size = sizeof times;
      std::memcpy(values, times, size);
      type = SO_TIMESTAMPING_NEW;
    }
    // The timestamp is delivered whole or not at all. Without enough room the frame still arrives,
    // and MSG_CTRUNC tells the caller that the control data is missing.
    if (message->msg_control != nullptr && message->msg_controllen >= CMSG_LEN(size)) {
      cmsghdr* c = CMSG_FIRSTHDR(message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = type;
      c->cmsg_len = CMSG_LEN(size);
      std::memcpy(CMSG_DATA(c), values, size);
      // CMSG_SPACE includes the padding after the data, which the caller's buffer may lack, so the
      // reported length is limited to the room given.
      controlLength = std::min<size_t>(CMSG_SPACE(size), message->msg_controllen);
    } else {
      message->msg_flags |= MSG_CTRUNC;
    }
  }
  // Set on every successful receive, so 0 tells the caller that no timestamp came with the frame.
  message->msg_controllen = controlLength;
  return static_cast<ssize_t>(count);
}

int Close(int fd) {
  World& w = TheWorld();
  Guard g(w.mutex);
  if (w.sockets.erase(fd) == 0) return detail::Fail(EBADF);
  return 0;
}

// Counts as one poll, so calling it brings hidden adapters closer to coming back. When the listing
// is made to fail, the result is empty, without the other interfaces either.
std::vector<std::string> InterfaceNames() {
  World& w = TheWorld();
  Guard g(w.mutex);
  std::vector<std::string> names = w.otherInterfaces;
  if (!detail::PollInterfacesLocked(w, names)) names.clear();
  return names;
}

namespace {

// Common path of the three queries below. The fill function runs under the lock and just on
// success, so the caller's output stays untouched when the result is -1.
template <class Fill>
int Statistics(const char* name, Call call, Fill fill) {
  World& w = TheWorld();
  Guard g(w.mutex);
  if (detail::ShouldFailLocked(w, call)) return -1;
  Adapter* a = detail::FindByName(w, name, true);
  if (a == nullptr) return detail::Fail(ENODEV);
  fill(a->bus);
  return 0;
}

}  // namespace

int CanGetState(const char* name, int* state) {
  return Statistics(name, Call::kCanGetState, [&](const BusStatistics& b) { *state = b.state; });
}

int CanGetBerrCounter(const char* name, can_berr_counter* counter) {
  return Statistics(name, Call::kCanGetBerrCounter, [&](const BusStatistics& b) {
    counter->txerr = b.txErrors;
    counter->rxerr = b.rxErrors;
  });
}

int CanGetDeviceStats(const char* name, can_device_stats* stats) {
  return Statistics(name, Call::kCanGetDeviceStats, [&](const BusStatistics& b) {
    // Fields without a counterpart in the simulated statistics read as 0.
    std::memset(stats, 0, sizeof *stats);
    stats->bus_error = b.busErrors;
    stats->arbitration_lost = b.arbitrationLost;
    stats->restarts = b.restarts;
    stats->bus_off = b.busOff;
  });
}

}  // namespace ferrolink_sim

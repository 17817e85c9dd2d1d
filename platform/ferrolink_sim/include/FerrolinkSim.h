// A simulated Ferrolink adapter driver with simulated adapter firmware, for tests of the tools that
// talk to adapters. It simulates the platform only:
//
// - the driver: each adapter is a CAN network interface with the hardware address derived from its
//   serial number (bytes i XOR i+8 for i = 0..7, then six zeros; family ARPHRD_CAN), an interface
//   index, MTU and flags; raw CAN sockets that bind, send (ENXIO once the adapter is gone) and
//   receive queued frames with time stamps; SIOCDEVPRIVATE + 2 served with the codec's own
//   service-request buffer functions (copies by memcpy) and SIOCDEVPRIVATE + 3 with a bus-load byte;
//   the bus statistics libsocketcan would read;
// - the firmware: application and bootloader modes; presence, mode status, information and status
//   blocks, blink, reset, erase, flash store, validation, bootloader entry, application start, name
//   and the option switches. A mode change or reset re-enumerates the adapter: it leaves, comes back
//   with a new interface index and the status letter of its new mode in its sysfs serial attribute,
//   and can stay away for a number of polls first (one poll: one interface-list call);
// - sysfs: one USB device entry per visible adapter below a root of the test's choice.
//
// Everything is in one process-wide simulator behind a mutex. Tests reach it in process through the
// descriptor-level calls below (virtual descriptors), or run a real program with the LD_PRELOAD
// library libferrolink_sim_preload.so, which keeps the state in the file named by FERROLINK_SIM_STATE
// (written with SaveState, read back with LoadState after the program ends).
//
// An adapter may stand on a network interface of the caller's network namespace (a veth of a test's
// private namespace, say; AdapterSpec::hostInterface): the simulated driver presents it as the
// adapter's CAN interface (the CAN socket, its options and bind), while its index and up state are
// the system's, so netlink (libsocketcan's can_do_stop, for one) really changes it.
//
// When FERROLINK_SIM_LOG names a file, the LD_PRELOAD library appends one line to it for each call it
// serves: "<call> <detail>: <outcome>", the outcome "ok" or the errno name (for can_do_stop, which it
// passes on to libsocketcan, "ok" or "failed"). The calls: socket, setsockopt <option>,
// ioctl <request> <interface>, bind <interface>, close, if_nameindex and can_do_stop <interface>.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct can_berr_counter;
struct can_device_stats;

namespace ferrolink_sim {

constexpr const char* kStateVariable = "FERROLINK_SIM_STATE";
constexpr const char* kLogVariable = "FERROLINK_SIM_LOG";
constexpr uint16_t kArphrdCan = 280;

enum class Mode : uint8_t { kApplication = 0, kBootloader = 1 };

struct AdapterSpec {
  std::string serial;         // 32 hexadecimal characters
  std::string name;           // UTF-8, as the serial attribute shows it
  std::string interfaceName;  // at most 15 characters
  std::string usbPort;        // the sysfs entry's name, e.g. "1-1.2"
  Mode mode = Mode::kApplication;
  std::string bcdDevice = "0100";
  // interfaceName is a network interface of this namespace: its index and up state are the
  // system's (see the file comment).
  bool hostInterface = false;
};

// The device-information reply's fields that fctl shows.
struct InfoBlock {
  uint8_t applicationVersion[4] = {2, 1, 0, 7};
  uint8_t bootloaderVersion[2] = {1, 3};
  uint8_t day = 14;
  uint8_t month = 3;
  uint16_t year = 2023;
  uint8_t revision[2] = {1, 0};
  uint16_t optionFlags = 0;  // bit 0 set: termination off; bits 1-2 equal to 1: ESP32 on
};

struct StatusBlock {
  int8_t busUtilisation = 3;
  float supply5V = 5.0f;
  float supplyVPlus = 12.0f;
  uint32_t resetFlags = 0;
  bool canEnabled = true;
};

struct BusStatistics {
  int state = 0;  // CAN_STATE_ERROR_ACTIVE
  uint16_t rxErrors = 0;
  uint16_t txErrors = 0;
  uint32_t busErrors = 0;
  uint32_t arbitrationLost = 0;
  uint32_t restarts = 0;
  uint32_t busOff = 0;
};

enum class FaultKind : uint8_t {
  kIoctlFails,            // the private ioctl fails with `error`; the firmware sees nothing
  kSendFailed,            // status bit 0; the request never reaches the firmware
  kReceiveFailed,         // status bit 1: the firmware acted, its reply was lost
  kSendAndReceiveFailed,  // both bits; the request never reaches the firmware
  kShortReply,            // only the two marker bytes come back
  kUnmarkedReply,         // the reply's marker reads 0x55 0xAA
  kLengthAboveCapacity,   // the length field claims capacity + 10 payload bytes
  kNegativeReply,         // 0x7F, service id, `code`; the firmware does not act
  kShortNegativeReply,    // 0x7F alone; the firmware does not act
  kEmptyReply,            // a reply of 0 payload bytes
  kWrongReplyId,          // the reply id is one above the right one
  kCutReply,              // the reply payload is cut to `code` bytes (its length field agrees)
};

struct Fault {
  FaultKind kind = FaultKind::kIoctlFails;
  int serviceId = -1;  // only requests whose first payload byte is this; -1 any
  uint32_t skip = 0;   // matching requests let through first
  int32_t times = 1;   // matching requests affected after those; -1 every one
  uint8_t code = 0;    // kNegativeReply's code byte
  int error = EIO;     // kIoctlFails's errno
  uint32_t seen = 0;   // matching requests so far (kept by the simulator)
};

struct FlashState {
  uint32_t eraseRequests = 0;
  uint32_t erasedSectors = 0;   // the count of the last erase
  uint32_t sectorsWritten = 0;  // since the last erase
  uint32_t highestAddress = 0;  // of those, the highest
  uint64_t checksum = 0;        // FNV-1a over every written sector's address and data, in order
};

enum class TimestampForm : uint8_t {
  kNone,  // no control message
  kOld,   // SO_TIMESTAMPING_OLD (37): three of this platform's timespec
  kOld32, // SO_TIMESTAMPING_OLD (37) as a 32-bit platform sends it: 32-bit seconds and nanoseconds
  kNew,   // SO_TIMESTAMPING_NEW (65): three 64-bit second and nanosecond pairs
};

struct Frame {
  std::vector<uint8_t> bytes;
  TimestampForm form = TimestampForm::kNone;
  int64_t seconds = 0;      // the third (raw hardware) time value
  int64_t nanoseconds = 0;
};

struct Adapter {
  AdapterSpec spec;  // name and mode as the adapter reports them now
  InfoBlock info;
  StatusBlock status;
  BusStatistics bus;
  uint8_t busLoad = 0;
  int mtu = 72;
  bool networkUp = false;
  bool shortCircuitDetection = false;
  bool present = true;              // false: unplugged; sends fail with ENXIO
  int32_t reenumerationPolls = 0;   // polls it stays away after each re-enumeration; -1 for good
  int32_t hiddenPolls = 0;          // polls left until it is back; -1 never
  char sysfsLetter = 0;             // serial attribute letter after re-enumeration; 0 by its mode
  int validateReply = -1;           // the validation reply's byte; -1: 1 once flashed since erase
  int interfaceIndex = 0;           // given by the simulator
  std::u16string pendingName;       // the last name received, shown after the next re-enumeration
  bool namePending = false;
  std::map<int, uint32_t> requests;  // requests that reached the driver, by service id
  uint32_t blinks = 0;
  uint32_t lastBlinkLength = 0;
  uint32_t resets = 0;
  uint32_t reenumerations = 0;
  uint32_t framesSent = 0;
  FlashState flash;
  std::vector<Fault> faults;
  std::deque<Frame> frames;  // waiting to be received (in process only)
};

// One service request as the driver found it in the caller's memory: bytes 0 to 10 + n.
struct Request {
  int adapter;
  std::vector<uint8_t> bytes;
};

// System calls the simulator can be told to fail.
enum class Call : uint8_t {
  kSocket,
  kSetSockOpt,
  kBind,
  kGetIndex,
  kGetMtu,
  kGetFlags,
  kGetHardwareAddress,
  kBusLoad,
  kSend,
  kReceive,
  kInterfaceList,
  kCanGetState,
  kCanGetBerrCounter,
  kCanGetDeviceStats,
  kCount
};

// ---- Set-up and inspection ----

// No adapters, sockets, faults or sysfs root; counters and the journal cleared.
void Reset();
// Where the adapters' sysfs entries live ("" for none); writes the entries of the visible ones.
void SetSysfsRoot(const std::string& root);
std::string SysfsRoot();
// Adds an adapter (visible, present) and writes its sysfs entry; returns its number.
int AddAdapter(const AdapterSpec& spec);
// Interfaces that are not adapters (hardware family ARPHRD_ETHER), listed before the adapters.
void AddOtherInterface(const std::string& name);
int AdapterCount();
Adapter GetAdapter(int adapter);
// Changes an adapter's state; its sysfs entry is rewritten afterwards.
void ModifyAdapter(int adapter, const std::function<void(Adapter&)>& change);
void InjectFault(int adapter, const Fault& fault);
// The next `times` calls of this kind fail with errno `error` (-1 times: every call).
void FailCalls(Call call, int error, int32_t times = 1);
// Leaves the bus as after a mode change, reset or re-plug: see the file comment.
void Reenumerate(int adapter, Mode mode);
// Unplugs (false) or re-plugs (true) an adapter.
void SetPresent(int adapter, bool present);
void QueueFrame(int adapter, const Frame& frame);

std::vector<Request> Journal();
void SetJournalEnabled(bool enabled);
void ClearJournal();

// The simulated hardware address of a serial number (false when it is not 32 hexadecimal
// characters): 14 bytes.
bool HardwareAddressOf(const std::string& serial, uint8_t (&address)[14]);

// ---- In-process system calls (virtual descriptors) ----

struct SocketState {
  bool open = false;
  int boundIndex = 0;
  int fdFrames = 0;
  int timestamping = 0;
};

// Descriptors are handed out from 1000 on, or from the value given here (0 included).
void SetNextDescriptor(int fd);
int OpenSocketCount();
SocketState GetSocket(int fd);

int Socket(int domain, int type, int protocol);
int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length);
int Bind(int fd, const sockaddr* address, socklen_t length);
int Ioctl(int fd, unsigned long request, void* argument);
ssize_t Send(int fd, const void* data, size_t length, int flags);
ssize_t ReceiveMessage(int fd, msghdr* message, int flags);
int Close(int fd);
// One poll: adapters whose time away is over come back; then the other interfaces and the visible
// adapters, in that order. Empty when failed with FailCalls(Call::kInterfaceList).
std::vector<std::string> InterfaceNames();
int CanGetState(const char* name, int* state);
int CanGetBerrCounter(const char* name, can_berr_counter* counter);
int CanGetDeviceStats(const char* name, can_device_stats* stats);

// ---- The state file of black-box runs ----

// Writes the set-up and the adapters (not sockets, frames or the journal) as key=value lines.
bool SaveState(const std::string& path);
// Replaces the set-up and the adapters with those of the file.
bool LoadState(const std::string& path);

}  // namespace ferrolink_sim

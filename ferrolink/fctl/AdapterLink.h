// AdapterLink: fctl's handle on one Ferrolink adapter, reached only through the CAN network
// interface the adapter's kernel driver presents for it.
//
// The link finds the interface whose hardware address belongs to the adapter chosen by serial number
// or name, binds a raw CAN socket to it, carries the service-request ioctl and the bus-load ioctl,
// starts the setup program that brings the CAN network up, and offers frame send and receive, bus
// statistics and logged state changes (which fctl itself does not use).
//
// Locking: a read-write lock (LinkLock). Transact, QueryBusUtilisation, Setup, Send, Receive,
// IsPresent, GetBusStatistics and the accessors hold it shared; Open, IsInterfaceUp and the two
// Update operations exclusively. Close, OpenUnlocked, ReopenSocket, CloseSocket, the Connect and
// Bind operations and the ...Unlocked twins take no lock: their caller holds off other users.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <net/if.h>

#include "DeviceList.h"
#include "LinkLock.h"
#include "LinkSystem.h"
#include "ferrolink/usb/ServiceRequest.h"

namespace nFctl {

constexpr uint16_t kHardwareFamilyCan = 280;  // ARPHRD_CAN

struct HardwareAddress {
  uint16_t family = kHardwareFamilyCan;
  uint8_t bytes[14] = {};
};

// The address the adapter's driver gives the interface of an adapter: serial bytes i XOR i+8 for
// i = 0..7, then six zeros. The serial's first 32 characters are read one pair at a time with
// "%2hhx"; false when there are fewer or a pair does not convert.
bool HardwareAddressForSerial(const std::string& serial, HardwareAddress& address);

// A bus log line: message, ": ", then deviceName, " (", interfaceName, ", ", selector, ")" when a
// device name is given, else the selector. PrintBusLogLine writes it as one line on standard output.
std::string FormatBusLogLine(const std::string& message, const std::string& deviceName,
                             const std::string& interfaceName, const std::string& selector);
void PrintBusLogLine(const std::string& line);

using SleepFunction = std::function<void(uint32_t milliseconds)>;
// Sleeps the whole time: a sleep interrupted by a signal resumes with the time that remains.
void SleepWholeMilliseconds(uint32_t milliseconds);

constexpr const char* kSetupProgram = "/usr/bin/ferrolink_setup";

// Starts program with the interface name as its only argument and waits for it (waitpid, resumed
// after EINTR). The child starts with an empty signal mask, default signal dispositions and every
// descriptor but the standard three closed on exec. 0 when it exits with status 0; -1 when it cannot
// be started or waited for, exits with another status or is killed by a signal.
int32_t RunSetupProgram(const std::string& interfaceName, const std::string& program = kSetupProgram);

// The outcome of a service-request ioctl as the driver left it in the buffer: status bit 1 (-1009,
// or -1008 with bit 0), a short or unmarked reply or one holding less payload than its length field
// claims (-1010, or -1008 with bit 0), status bit 0 (-1008), else 0. replyLength becomes the length
// field cut to capacity (and to the buffer's room) once the marker test passes.
int32_t JudgeServiceReply(const ServiceRequest& request, uint16_t capacity, uint32_t& replyLength);

class AdapterLink {
 public:
  enum State : uint8_t { kClosed = 0, kOpenedBySerial = 2, kOpenedByName = 3 };

  // selector: a serial number (32 hexadecimal characters), an adapter name, or "*" for the first
  // adapter. createFlag: track and log connection and network state (fctl passes false).
  // system and setupProgram: the real calls and the fixed path, unless a test gives its own.
  AdapterLink(std::string selector, bool createFlag, LinkSystem& system = RealLinkSystem(),
              std::string setupProgram = kSetupProgram);
  ~AdapterLink();  // Close
  AdapterLink(const AdapterLink&) = delete;
  AdapterLink& operator=(const AdapterLink&) = delete;

  // Closes what an earlier Open left, opens a raw CAN socket (CAN FD frames, receive time stamps)
  // and connects it by serial number (a 32-character selector) or else by name. 0, or -102 for any
  // failure; a socket opened before the failure stays open until the next Open or Close.
  int32_t Open(DeviceList& list);
  int32_t OpenUnlocked(DeviceList& list);
  // 0 or -1. By serial: the interface with the serial's hardware address, which must also be in the
  // list; by name: the list's record of that name ("*": the first), then its serial.
  int32_t ConnectBySerial(const std::string& selector, DeviceList& list);
  int32_t ConnectByName(const std::string& name, DeviceList& list);
  // Logs "[halcyon] CANbus Disconnected" when tracking and connected, then closes the socket and
  // clears state, CAN FD flag and device name. No lock, no throw.
  void Close() noexcept;

  // Hands the buffer to the driver (SIOCDEVPRIVATE + 2) and judges what comes back
  // (JudgeServiceReply); -1007 when the ioctl itself fails, whatever the buffer holds.
  int32_t Transact(ServiceRequest& request, uint32_t& replyLength);
  // The driver's bus-load byte (SIOCDEVPRIVATE + 3); 0 when the ioctl fails.
  uint8_t QueryBusUtilisation();

  // Runs the setup program on the link's interface, under the shared lock until it ends.
  int32_t Setup();
  // Runs the setup program until it succeeds, at most 11 times, sleeping 500 ms after each failure
  // but the last. With log set: "[halcyon] CANbus Failed Bring-up" once after the third failure,
  // "[halcyon] CANbus Successfully Started" after a success (selector after the colon).
  static void BringUp(const std::string& interfaceName, const std::string& selector, bool log,
                      const std::string& program = kSetupProgram,
                      const SleepFunction& sleep = SleepWholeMilliseconds);

  // One frame, non-blocking; a send refused with ENOBUFS counts as dropped. The send's result.
  int32_t Send(const void* data, size_t length);
  // One non-blocking receive. With timestamp given, a non-zero raw hardware time stamp (the third
  // time value of an SO_TIMESTAMPING message of either time_t width) is stored in microseconds.
  int32_t Receive(void* buffer, size_t size, uint64_t* timestamp);
  // False only when a zero-length send fails with ENXIO: the adapter is gone.
  bool IsPresent();
  bool IsPresentUnlocked();
  // IFF_UP of the interface (false when the query fails); refreshes the CAN FD flag from the MTU.
  bool IsInterfaceUp();
  bool IsInterfaceUpUnlocked();
  // libsocketcan's device statistics, error counters and state, in that order; the first non-zero
  // result is returned and nothing is written.
  int32_t GetBusStatistics(uint32_t& busErrors, uint32_t& arbitrationLosses, uint32_t& restarts,
                           uint32_t& busOffCount, uint32_t& droppedSends, uint16_t& rxErrorCounter,
                           uint16_t& txErrorCounter, int32_t& busState);

  // SIOCGIFINDEX on the stored name, bind, then the MTU query (its failure ignored). The first
  // failing result, or 0.
  int32_t BindCurrentInterface();
  // Refuses (-1) a name longer than 15 characters; otherwise stores it and binds as above.
  int32_t BindInterface(const std::string& name);
  bool InterfaceHasAddress(const HardwareAddress& address, const std::string& name);
  // 0 with the first matching interface's name stored, or -1.
  int32_t FindInterfaceByAddress(const HardwareAddress& address);
  // Closes and clears, then opens and configures a new socket: 0 or -1.
  int32_t ReopenSocket();
  // Closes and clears: close's result, or 0 when no socket was open.
  int32_t CloseSocket();

  const std::string& GetSelector() const { return selector_; }
  bool GetCreateFlag() const { return createFlag_; }
  uint8_t GetState();
  std::string GetInterfaceName();
  bool IsCanFd();
  // The list's first record whose serial number or name equals the selector ("*": the first);
  // all zero when none does.
  DeviceRecord GetDeviceRecord(DeviceList& list);

  // With the creation flag: logs "[halcyon] CANbus Network Up"/"Network Down" on changes. Returns
  // IFF_UP (a failed query counts as down).
  bool UpdateNetworkState();
  // With the creation flag: logs "Disconnected", "Failed to Connect" (once) or "Connected" on
  // changes. Returns presence.
  bool UpdateConnectionState();
  // The bus log line of this link (FormatBusLogLine above). The level (0 for Network Up, Connected
  // and Successfully Started, 1 for the others) does not appear in the line.
  std::string FormatBusLogLine(const std::string& message) const;
  void LogBusEvent(int level, const std::string& message) const;

 private:
  int32_t OpenSocketUnlocked();
  void CloseAndClear() noexcept;
  bool QueryFlagsUnlocked(bool& up);

  LinkSystem& system_;
  std::string setupProgram_;
  int socket_ = -1;  // -1: none; descriptor 0 is a socket like any other
  ifreq request_{};
  uint8_t state_ = kClosed;
  std::string selector_;
  bool createFlag_;
  std::string deviceName_;
  bool failureReported_ = false;
  bool connected_ = false;
  bool networkUp_ = false;
  bool canFd_ = false;
  std::atomic<uint32_t> droppedSends_{0};
  LinkLock lock_;
};

}  // namespace nFctl

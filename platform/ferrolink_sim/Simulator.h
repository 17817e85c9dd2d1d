// The simulator's internals, shared by the in-process calls, the state file and the LD_PRELOAD
// library. Functions named ...Locked expect World::mutex to be held.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "FerrolinkSim.h"

struct ifreq;

namespace ferrolink_sim {
namespace detail {

struct CallFailure {
  int error = 0;
  int32_t times = 0;
};

struct World {
  std::mutex mutex;
  std::string sysfsRoot;
  std::vector<Adapter> adapters;
  std::vector<std::string> otherInterfaces;
  std::map<int, SocketState> sockets;
  int nextDescriptor = 1000;
  int nextIndex = 100;
  std::array<CallFailure, static_cast<size_t>(Call::kCount)> failures{};
  std::vector<Request> journal;
  bool journalEnabled = true;
  bool dirty = false;  // state worth saving changed since the last TakeDirty
};

World& TheWorld();

// What the firmware answers to one request payload, and whether it leaves the bus afterwards.
struct FirmwareReply {
  std::vector<uint8_t> payload;
  bool reenumerate = false;
  Mode mode = Mode::kApplication;
};
FirmwareReply HandleFirmwareRequest(Adapter& adapter, const uint8_t* payload, size_t length);

// UTF-16 to UTF-8 for the sysfs name; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& units);

// Consumes one failure of the call: true (errno set) when the call must fail.
bool ShouldFailLocked(World& world, Call call);
void WriteSysfsEntryLocked(World& world, const Adapter& adapter);
void ReenumerateLocked(World& world, Adapter& adapter, Mode mode);
// Handles the interface ioctls for simulated names and the private ioctls on simulated sockets.
// Returns false, leaving everything alone, for a call that is not the simulator's.
bool IoctlLocked(World& world, int fd, unsigned long request, void* argument, int* result);
// One poll: appends the visible adapters' names; false (errno set) when the list call fails.
bool PollInterfacesLocked(World& world, std::vector<std::string>& names);
bool IsAdapterInterfaceLocked(const World& world, const char* name);

// An interface request (SIOCGIFINDEX, say) answered by the system's interfaces, as any socket's
// ioctl is: 0, or -1 with errno set. Raw system calls, so the LD_PRELOAD library's own socket, ioctl
// and close are never re-entered.
int SystemInterfaceRequest(unsigned long request, ifreq* data);

// For the LD_PRELOAD library: descriptors it made stand for simulated CAN sockets.
void AdoptSocket(int fd);
bool IsSimulatedSocket(int fd);
void ForgetSocket(int fd);
bool IoctlIfSimulated(int fd, unsigned long request, void* argument, int* result);
// Appends the names to add to the system's interface list (one poll); false when it must fail.
// IsAdapterInterface tells whether a name is an adapter's.
bool PollAdapterInterfaces(std::vector<std::string>& names);
bool IsAdapterInterface(const char* name);
// The name of the interface with this index: an adapter's, else the system's, else "#<index>".
std::string InterfaceNameOfIndex(int index);
// True once after state worth saving changed.
bool TakeDirty();

}  // namespace detail
}  // namespace ferrolink_sim

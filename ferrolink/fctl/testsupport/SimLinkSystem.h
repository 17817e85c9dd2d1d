// The adapter link's system calls served by the simulated adapter driver, in process. Tests,
// benchmarks and fuzz targets put it behind AdapterLink and the device operations.
#pragma once

#include "FerrolinkSim.h"
#include "LinkSystem.h"

namespace nFctl {
namespace testing {

// Forwards each call to the simulator function of the same name and keeps no state of its own, so
// separate instances act on the same simulated adapters. Code written against LinkSystem runs
// unchanged on top of it.
class SimLinkSystem final : public LinkSystem {
 public:
  // The descriptor comes from the simulator, so it belongs in the other calls of this class, Close
  // included.
  int Socket(int domain, int type, int protocol) override { return ferrolink_sim::Socket(domain, type, protocol); }
  int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) override {
    return ferrolink_sim::SetSockOpt(fd, level, name, value, length);
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return ferrolink_sim::Ioctl(fd, request, argument);
  }
  int Bind(int fd, const sockaddr* address, socklen_t length) override {
    return ferrolink_sim::Bind(fd, address, length);
  }
  // Results go back as the simulator gives them, with no retry or translation here, so injected
  // faults reach the caller unaltered.
  ssize_t Send(int fd, const void* data, size_t length, int flags) override {
    return ferrolink_sim::Send(fd, data, length, flags);
  }
  ssize_t ReceiveMessage(int fd, msghdr* message, int flags) override {
    return ferrolink_sim::ReceiveMessage(fd, message, flags);
  }
  int Close(int fd) override { return ferrolink_sim::Close(fd); }
  std::vector<std::string> InterfaceNames() override { return ferrolink_sim::InterfaceNames(); }
  // This query and the two below take an interface name, not a descriptor.
  int CanGetState(const char* name, int* state) override { return ferrolink_sim::CanGetState(name, state); }
  int CanGetBerrCounter(const char* name, can_berr_counter* counter) override {
    return ferrolink_sim::CanGetBerrCounter(name, counter);
  }
  int CanGetDeviceStats(const char* name, can_device_stats* stats) override {
    return ferrolink_sim::CanGetDeviceStats(name, stats);
  }
};

}  // namespace testing
}  // namespace nFctl

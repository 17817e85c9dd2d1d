// A link system for fctl's fuzz targets that refuses every call, so nothing they run can reach a
// real adapter, socket or interface. A target that answers some calls overrides just those.
#pragma once

#include <string>
#include <vector>

#include "LinkSystem.h"

class FctlRefusingLinkSystem : public nFctl::LinkSystem {
 public:
  int Socket(int, int, int) override { return -1; }
  int SetSockOpt(int, int, int, const void*, socklen_t) override { return -1; }
  int Ioctl(int, unsigned long, void*) override { return -1; }
  int Bind(int, const sockaddr*, socklen_t) override { return -1; }
  ssize_t Send(int, const void*, size_t, int) override { return -1; }
  ssize_t ReceiveMessage(int, msghdr*, int) override { return -1; }
  int Close(int) override { return 0; }
  std::vector<std::string> InterfaceNames() override { return {}; }
  int CanGetState(const char*, int*) override { return -1; }
  int CanGetBerrCounter(const char*, can_berr_counter*) override { return -1; }
  int CanGetDeviceStats(const char*, can_device_stats*) override { return -1; }
};

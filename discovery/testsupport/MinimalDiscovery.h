// The shortest correct browse and resolve over the dns_sd calls: what a test compares the
// discovery library with, and the baseline of its benchmark. Each wait processes results until its
// own callback has run or its time is up.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace discovery_test {

struct FoundService {
  std::string name;
  std::string type;    // as delivered, with its trailing "."
  std::string domain;  // as delivered, with its trailing "."
  uint32_t interfaceIndex = 0;
};

struct ResolvedService {
  int error = 0;  // dns_sd code; -65568 when no reply came in time
  std::string host;
  uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;
  std::vector<std::string> anyAddresses;        // A records on all interfaces
  std::vector<std::string> interfaceAddresses;  // A records on the service's interface
};

// Browses type in "local" for the given time; instances added and not removed again.
std::vector<FoundService> MinimalBrowse(const std::string& type, double seconds, int* error);

// Resolves one instance and queries its host's A records on all interfaces and on its own, as the
// discovery library does for a controller.
ResolvedService MinimalResolve(const FoundService& service, double seconds);

}  // namespace discovery_test

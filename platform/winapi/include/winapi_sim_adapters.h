// Test controls of the Windows-API stand-in's adapter list (iphlpapi.h).
//
// A test injects a table of adapters, which GetAdaptersInfo then reports instead of the machine's
// interfaces, or a failure code that it returns instead of anything; it reads how often
// GetAdaptersInfo was called. The sysfs root (where wireless interfaces are recognised) can be moved
// to a test tree. Everything here is thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iphlpapi.h"

namespace winapi_sim {

struct AdapterSpec {
  std::string name;         // AdapterName
  std::string description;  // Description (ANSI text)
  std::vector<uint8_t> address;  // up to MAX_ADAPTER_ADDRESS_LENGTH bytes
  DWORD index = 0;
  UINT type = MIB_IF_TYPE_ETHERNET;
  std::vector<std::string> ipv4;  // dotted addresses; the first is IpAddressList
};

// GetAdaptersInfo reports exactly this table (an empty one: ERROR_NO_DATA) until cleared.
void SetAdapterTable(const std::vector<AdapterSpec>& adapters);
// Back to the machine's interfaces; also clears an injected failure.
void ClearAdapterTable();
// GetAdaptersInfo returns this code (when not ERROR_SUCCESS) whatever its arguments; ERROR_SUCCESS
// lifts it.
void SetAdaptersInfoFailure(DWORD error);
// Calls of GetAdaptersInfo so far, with or without a buffer.
uint64_t AdaptersInfoCalls();
void ResetAdaptersInfoCalls();

// Where the real path looks for /sys/class/net/<name>/{wireless,phy80211}; "" is "/sys".
void SetSysfsRoot(const std::string& root);

// The adapter type reported for a Linux link type (ARPHRD_*) and wireless-ness; loopback gives
// MIB_IF_TYPE_LOOPBACK, which the list leaves out.
UINT AdapterTypeFor(unsigned short linkType, bool wireless);

}  // namespace winapi_sim

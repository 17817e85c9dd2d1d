// HostEntry: an owned host entry in the classic hostent shape.
//
// A name, a null-terminated list of aliases, an address type and length, and a null-terminated list
// of addresses in network order. Built as a deep copy of a system hostent, from a name and one IPv4
// address, or from a getaddrinfo result list (HostLookup). Get() hands out a hostent whose pointers
// point into this object: valid while it lives and is not assigned to. Copies are deep.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"

namespace vq {
namespace zel {
namespace osdep {

class HostEntry {
 public:
  // Empty name, no aliases, no addresses; type AF_INET, length 4.
  HostEntry();
  // A deep copy of entry: name, aliases, type, length and every address of that length.
  explicit HostEntry(const hostent& entry);
  // The name and one IPv4 address (uint32 as stored, network order).
  HostEntry(const char* name, uint32_t ipv4);
  // From a getaddrinfo list: the first canonical name is the name (empty when none), later
  // canonical names are aliases, and the IPv4 results give the addresses, in order.
  static HostEntry FromAddrInfo(const addrinfo* list);

  HostEntry(const HostEntry& other);
  HostEntry& operator=(const HostEntry& other);
  ~HostEntry() = default;

  const hostent& Get() const { return entry_; }
  NarrowString GetName() const { return NarrowString(name_.c_str()); }
  Vector<NarrowString> GetAliases() const;
  // The IPv4 addresses as uint32 (network order); empty unless the type is AF_INET.
  Vector<uint32_t> GetIPv4Addresses() const;

 private:
  // Points entry_ and the pointer lists at the owned texts and addresses.
  void Rebuild();

  std::string name_;
  std::vector<std::string> aliases_;
  int type_ = AF_INET;
  int length_ = 4;
  std::vector<std::string> addresses_;  // length_ bytes each
  std::vector<char*> aliasPointers_;
  std::vector<char*> addressPointers_;
  hostent entry_;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

/*
 * Texts and raw address bytes are kept in owned strings, and a hostent is laid over them through
 * two null-terminated pointer lists. Every way of building or assigning an entry first fills the
 * owned data and then calls Rebuild, which takes all the pointers afresh. Changing the owned data
 * without that last call would leave the hostent pointing at old storage.
 */
#include "vq/zel/osdep/HostEntry.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace vq {
namespace zel {
namespace osdep {

HostEntry::HostEntry() { Rebuild(); }

HostEntry::HostEntry(const hostent& entry)
    : name_(entry.h_name != nullptr ? entry.h_name : ""),
      type_(entry.h_addrtype),
      length_(entry.h_length > 0 ? entry.h_length : 0) {
  for (char** alias = entry.h_aliases; alias != nullptr && *alias != nullptr; ++alias) {
    aliases_.emplace_back(*alias);
  }
  for (char** address = entry.h_addr_list; address != nullptr && *address != nullptr; ++address) {
    addresses_.emplace_back(*address, static_cast<size_t>(length_));
  }
  Rebuild();
}

HostEntry::HostEntry(const char* name, uint32_t ipv4) : name_(name != nullptr ? name : "") {
  addresses_.emplace_back(reinterpret_cast<const char*>(&ipv4), sizeof ipv4);
  Rebuild();
}

HostEntry HostEntry::FromAddrInfo(const addrinfo* list) {
  HostEntry entry;
  bool named = false;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_canonname != nullptr) {
      if (!named) {
        entry.name_ = ai->ai_canonname;
        named = true;
      } else {
        entry.aliases_.emplace_back(ai->ai_canonname);
      }
    }
    // Other families are skipped, so every stored address matches the entry's default type AF_INET
    // and length 4.
    if (ai->ai_family == AF_INET && ai->ai_addr != nullptr &&
        ai->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in in;
      std::memcpy(&in, ai->ai_addr, sizeof in);
      entry.addresses_.emplace_back(reinterpret_cast<const char*>(&in.sin_addr), 4);
    }
  }
  entry.Rebuild();
  return entry;
}

// The pointer lists and the hostent are not copied, since they would point into the other object.
HostEntry::HostEntry(const HostEntry& other)
    : name_(other.name_),
      aliases_(other.aliases_),
      type_(other.type_),
      length_(other.length_),
      addresses_(other.addresses_) {
  Rebuild();
}

HostEntry& HostEntry::operator=(const HostEntry& other) {
  if (this != &other) {
    // The copy is made first, so a failure while copying leaves this object unchanged. Swapped
    // strings may hold short texts inside themselves, which is why the pointers must be taken
    // again afterwards.
    HostEntry copy(other);
    name_.swap(copy.name_);
    aliases_.swap(copy.aliases_);
    type_ = copy.type_;
    length_ = copy.length_;
    addresses_.swap(copy.addresses_);
    Rebuild();
  }
  return *this;
}

// Each list is completed, null included, before its data() is taken, because adding an element can
// move the storage.
void HostEntry::Rebuild() {
  aliasPointers_.clear();
  for (std::string& alias : aliases_) aliasPointers_.push_back(&alias[0]);
  aliasPointers_.push_back(nullptr);
  addressPointers_.clear();
  for (std::string& address : addresses_) addressPointers_.push_back(&address[0]);
  addressPointers_.push_back(nullptr);
  entry_.h_name = &name_[0];
  entry_.h_aliases = aliasPointers_.data();
  entry_.h_addrtype = type_;
  entry_.h_length = length_;
  entry_.h_addr_list = addressPointers_.data();
}

Vector<NarrowString> HostEntry::GetAliases() const {
  Vector<NarrowString> aliases;
  for (const std::string& alias : aliases_) aliases.PushBack(NarrowString(alias.c_str()));
  return aliases;
}

Vector<uint32_t> HostEntry::GetIPv4Addresses() const {
  Vector<uint32_t> addresses;
  // Besides selecting the type, this guarantees that every stored address has the four bytes
  // copied below.
  if (type_ != AF_INET || length_ != 4) return addresses;
  for (const std::string& address : addresses_) {
    uint32_t value;
    std::memcpy(&value, address.data(), 4);
    addresses.PushBack(value);
  }
  return addresses;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

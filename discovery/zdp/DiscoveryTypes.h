// The text types the discovery engine works in: the Windows build's strings (narrow text in the
// ANSI code page, UTF-16 wide text), and the ordered containers of its results.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "discovery/winzel/WinStrings.h"

namespace zdp {

using vq::zel::win::NarrowString;
using vq::zel::win::WideChar;
using vq::zel::win::WideString;

// One discovered service instance. Name, type and domain are the bytes the dns_sd library
// delivered (no code-page conversion); type and domain without their trailing ".".
struct ServiceKey {
  NarrowString name;
  NarrowString type;
  NarrowString domain;
  uint32_t interfaceIndex = 0;
};

// Name, then type, then domain, each case-insensitively (the system's comparison); then the
// interface index as an unsigned number.
int CompareServiceKeys(const ServiceKey& a, const ServiceKey& b);

struct ServiceKeyLess {
  bool operator()(const ServiceKey& a, const ServiceKey& b) const { return CompareServiceKeys(a, b) < 0; }
};

// The instances one browse found, owned by its caller.
using ServiceSet = std::set<ServiceKey, ServiceKeyLess>;

struct NoCaseLess {
  bool operator()(const NarrowString& a, const NarrowString& b) const { return a.CompareNoCase(b) < 0; }
};

// The named text values of one resolved instance: its TXT items and what the resolve adds. Keys
// match regardless of letter case.
using TxtValueMap = std::map<NarrowString, WideString, NoCaseLess>;

// Insert-or-replace: a key already present in another letter case is replaced, spelling included.
void SetValue(TxtValueMap& map, const NarrowString& key, const WideString& value);

// The value of key, or empty text when the map lacks it.
WideString ValueOf(const TxtValueMap& map, const char* key);

}  // namespace zdp

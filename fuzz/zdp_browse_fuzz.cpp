// The browse reply callback fed add and remove sequences, against a model set: an instance is one
// (name, domain) pair, compared without regard to letter case, on one interface; its type is not
// part of it. Names come from a small ASCII alphabet so the model's case folding is exact.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/zdp/BrowseContext.h"
#include "discovery/zdp/BrowseEngine.h"

namespace {

struct Instance {
  std::string name;  // folded
  std::string domain;  // folded, without the trailing dot
  uint32_t interfaceIndex;
};

std::string Fold(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kDomains[] = {"local.", "LOCAL.", "Local", "other."};
  static const char* const kTypes[] = {"_vq-sysapi._tcp.", "_VQ-sysapi._tcp", "_http._tcp."};
  zdp::ServiceSet set;
  zdp::BrowseContext context(&set);
  std::vector<Instance> model;
  for (size_t at = 0; at + 3 <= size; at += 3) {
    uint8_t op = data[at];
    uint8_t nameBits = data[at + 1];
    uint8_t where = data[at + 2];
    std::string name;
    name.push_back("aAbB"[nameBits & 3]);
    if (nameBits & 4) name.push_back("cCdD"[(nameBits >> 3) & 3]);
    const char* domain = kDomains[where & 3];
    uint32_t interfaceIndex = (where >> 2) & 3;
    const char* type = kTypes[((where >> 4) & 3) % 3];
    bool add = (op & 1) != 0;
    DNSServiceFlags flags = (add ? kDNSServiceFlagsAdd : 0) | ((op & 2) ? kDNSServiceFlagsMoreComing : 0);
    DNSServiceErrorType error = (op & 0xF0) == 0xF0 ? kDNSServiceErr_Unknown : 0;
    bool moreBefore = context.moreComing;
    zdp::BrowseReplyCallback(nullptr, flags, interfaceIndex, error, name.c_str(), type, domain, &context);
    if (error != 0) {
      if (context.moreComing != moreBefore) std::abort();
      continue;
    }
    std::string d = Fold(domain);
    if (!d.empty() && d.back() == '.') d.pop_back();
    Instance key{Fold(name), d, interfaceIndex};
    size_t found = model.size();
    for (size_t i = 0; i < model.size(); ++i) {
      if (model[i].name == key.name && model[i].domain == key.domain && model[i].interfaceIndex == key.interfaceIndex) {
        found = i;
      }
    }
    if (add && found == model.size()) model.push_back(key);
    if (!add && found != model.size()) model.erase(model.begin() + static_cast<long>(found));
    if (context.moreComing != ((op & 2) != 0)) std::abort();
    if (set.size() != model.size()) std::abort();
  }
  for (const Instance& m : model) {
    int matches = 0;
    for (const zdp::ServiceKey& k : set) {
      std::string n(k.name.Data(), k.name.Length());
      std::string d(k.domain.Data(), k.domain.Length());
      matches += Fold(n) == m.name && Fold(d) == m.domain && k.interfaceIndex == m.interfaceIndex;
    }
    if (matches != 1) std::abort();
  }
  return 0;
}

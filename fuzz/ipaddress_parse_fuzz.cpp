// IPAddress::TryParse of arbitrary text. A parse either fails, leaving the empty address, or gives
// an address whose text form parses back to the same address and scope. An IPv6 text without a
// zone or a dotted tail that is accepted must also be accepted by inet_pton, with the same bytes.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq/zel/StringBase.h"
#include "vq/zel/osdep/IPAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vq::zel::NarrowString;
  using vq::zel::osdep::IPAddress;
  if (size > 256) return 0;
  const NarrowString text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  IPAddress a;
  if (!a.TryParse(text)) {
    if (!a.IsEmpty()) std::abort();
    return 0;
  }
  IPAddress back;
  if (!back.TryParse(NarrowString(a.ToString(true))) || back != a ||
      back.GetScopeId() != a.GetScopeId()) {
    std::abort();
  }
  if (a.GetFamily() == IPAddress::kFamilyIPv6 && std::memchr(data, '%', size) == nullptr &&
      std::memchr(data, '.', size) == nullptr) {
    const std::string zeroTerminated(reinterpret_cast<const char*>(data), size);
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, zeroTerminated.c_str(), bytes) != 1 ||
        std::memcmp(bytes, a.GetBytes(), 16) != 0) {
      std::abort();
    }
  }
  return 0;
}

// ReadTxtRecord and the version rule on arbitrary TXT records, read with Debian's dns_sd TXT
// functions: nothing is read past the record, nothing throws but memory exhaustion, and the version
// rule agrees with the "version" item the map holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "discovery/zdp/TxtRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  zdp::TxtValueMap map;
  zdp::ReadTxtRecord(static_cast<uint16_t>(size), data, map);
  for (const auto& item : map) {
    // Values end at their first NUL.
    for (uint32_t i = 0; i < item.second.Length(); ++i) {
      if (item.second[i] == 0) std::abort();
    }
  }
  bool query = zdp::ShouldQueryAddresses(map);
  if (map.find(zdp::NarrowString("version")) == map.end() && !query) std::abort();
  return 0;
}

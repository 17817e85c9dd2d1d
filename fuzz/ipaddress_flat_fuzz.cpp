// IPAddress::Unflatten of arbitrary bytes, record after record. Each read either throws, leaving
// the address and the cursor as they were, or moves the cursor past exactly the record's size
// (within the input); a known family then flattens back to the same record bytes (the reserved
// third byte aside).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq/zel/Flattening.h"
#include "vq/zel/exception.h"
#include "vq/zel/osdep/IPAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vq::zel::osdep::IPAddress;
  const uint8_t* const end = data + size;
  const uint8_t* cursor = data;
  IPAddress previous;
  previous.TryParse("fe80::1%9");
  while (cursor < end) {
    IPAddress a = previous;
    const uint8_t* before = cursor;
    try {
      a.Unflatten(cursor, end);
    } catch (const vq::zel::exception::Exception&) {
      if (cursor != before || a != previous || a.GetScopeId() != previous.GetScopeId()) {
        std::abort();
      }
      return 0;
    }
    const size_t recordSize = static_cast<size_t>(before[0] | before[1] << 8);
    if (cursor != before + recordSize || cursor > end) std::abort();
    if (before[3] <= 2) {
      uint8_t again[24];
      uint8_t* out = again;
      a.Flatten(out, again + sizeof again);
      if (static_cast<size_t>(out - again) != recordSize || again[0] != before[0] ||
          again[1] != before[1] || std::memcmp(again + 3, before + 3, recordSize - 3) != 0) {
        std::abort();
      }
    } else if (!a.IsEmpty()) {
      std::abort();
    }
    previous = a;
  }
  return 0;
}

/*
 * Turns the raw bytes of a DNS-SD TXT record into a map of UTF-16 texts, then judges from the
 * "version" text in such a map whether a host's addresses get queried. ReadTxtRecord has to fill
 * the map before ShouldQueryAddresses reads it; neither keeps state between calls.
 */
#include "discovery/zdp/TxtRecord.h"

#include <dns_sd.h>

#include <new>

#include "discovery/winzel/IntegerText.h"
#include "discovery/winzel/Utf16Codec.h"
#include "vq/zel/Tokenizer.h"
#include "vq/zel/exception.h"

namespace zdp {

void ReadTxtRecord(uint16_t length, const void* record, TxtValueMap& map) {
  map.clear();
  uint16_t count = TXTRecordGetCount(length, record);
  for (uint16_t i = 0; i < count; ++i) {
    // Room for a 255-byte key and its closing NUL.
    char key[256];
    uint8_t valueLength = 0;
    const void* value = nullptr;
    if (TXTRecordGetItemAtIndex(length, record, i, sizeof key, key, &valueLength, &value) != kDNSServiceErr_NoError) {
      continue;
    }
    WideString text;
    try {
      std::unique_ptr<WideChar[]> wide =
          vq::zel::win::Utf8ToWide(static_cast<const vq::zel::Utf8Char*>(value), value == nullptr ? 0 : valueLength);
      text = WideString(wide.get());  // up to the first NUL
    } catch (const vq::zel::exception::Exception&) {
      continue;
    } catch (const std::bad_alloc&) {
      continue;
    }
    // Stored only once decoding has succeeded, so a dropped item leaves no empty entry behind; a
    // repeated key keeps its later value.
    map[NarrowString(key)] = text;
  }
}

bool ShouldQueryAddresses(const TxtValueMap& map) {
  auto it = map.find(NarrowString("version"));
  if (it == map.end()) return true;
  try {
    vq::zel::Tokenizer<WideString> parts(it->second, WideString(u"."));
    if (!parts.HasMoreTokens()) return true;
    WideString majorText = parts.NextToken();
    WideString minorText = parts.NextToken();  // empty when there is none
    uint32_t major = static_cast<uint32_t>(vq::zel::win::StringToSignedDecimal(majorText));
    uint32_t minor = static_cast<uint32_t>(vq::zel::win::StringToSignedDecimal(minorText));
    // "5.0" gives 0x50000 and fails, "6" gives 0x60000 and passes. A large minor carries into the
    // major: "4.65537" gives 0x50001 and passes.
    return major * 65536u + minor >= 0x50001u;
  } catch (const vq::zel::exception::Exception&) {
    return true;  // digits beyond 32 bits: no usable version
  } catch (const std::bad_alloc&) {
    return true;
  }
}

}  // namespace zdp

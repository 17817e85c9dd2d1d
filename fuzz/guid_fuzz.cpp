// Guid text parsing and the flattened form. A text parses only when it has the 38-character form,
// and then prints back as the same text in upper case; a failed parse leaves the value as it was.
// Unflattening any 16 bytes flattens back to them; fewer bytes fail without moving the cursor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <vector>

#include "vq/zel/Guid.h"
#include "vq/zel/StringBase.h"
#include "vq/zel/exception.h"

namespace {

using namespace vq::zel;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Text: each input byte one wide character; a byte of 0xFF takes the next two as a wider value.
  std::vector<wchar_t> text;
  for (size_t i = 0; i < size && text.size() < 64; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      text.push_back(static_cast<wchar_t>((data[i + 1] << 8) | data[i + 2]));
      i += 2;
    } else {
      text.push_back(static_cast<wchar_t>(data[i]));
    }
  }
  Guid value;
  value.Generate();
  const Guid before = value;
  const WideString wide(text.data(), static_cast<uint32_t>(text.size()));
  try {
    value.Parse(wide);
    Check(text.size() == 38);
    const WideString printed = value.ToString();
    Check(printed.Length() == 38);
    for (uint32_t i = 0; i < 38; ++i) {
      Check(printed.Data()[i] == static_cast<wchar_t>(std::towupper(static_cast<wint_t>(text[i]))));
    }
    Check(Guid(printed) == value);
  } catch (const exception::BadGuidString&) {
    Check(value == before);
  }

  // The flattened form of the first bytes.
  const uint8_t* cursor = data;
  Guid flat;
  try {
    flat.Unflatten(cursor, data + size);
    Check(size >= 16 && cursor == data + 16);
    uint8_t out[16];
    uint8_t* at = out;
    flat.Flatten(at, out + sizeof out);
    Check(at == out + 16 && std::memcmp(out, data, 16) == 0);
    uint8_t small[15];
    uint8_t* none = small;
    try {
      flat.Flatten(none, small + sizeof small);
      Check(false);
    } catch (const exception::BufferOverflow&) {
      Check(none == small);
    }
  } catch (const exception::DeserializationError&) {
    Check(size < 16 && cursor == data);
  }
  return 0;
}

// Fuzzes the parsing of an adapter's sysfs attributes: the serial attribute split into status,
// serial number and name, the status word and the version text, as a refresh applies them to one
// line read from a file (at most 127 characters and a NUL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SysfsAttributes.h"
#include "TextUtilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char line[nFctl::kSysfsAttributeSize] = {};
  const size_t length = size < sizeof line - 1 ? size : sizeof line - 1;
  std::memcpy(line, data, length);
  char* newline = static_cast<char*>(std::memchr(line, '\n', length));
  if (newline != nullptr) *newline = '\0';

  nFctl::DeviceRecord record;
  std::memset(&record, 0, sizeof record);
  char serial[sizeof line];
  std::memcpy(serial, line, sizeof line);
  if (nFctl::SplitSerialAttribute(serial, record) == 0) {
    if (record.status[sizeof record.status - 1] != '\0' || record.name[0] == '\0') std::abort();
    const char* word = nFctl::StatusWordFor(record.status);
    nFctl::BoundedCopy(record.status, word, sizeof record.status);
  }
  char raw[16];
  nFctl::BoundedCopy(raw, line, sizeof raw);
  nFctl::FormatVersion(raw, record.version);
  if (std::strlen(record.version) < 2) std::abort();

  // Tokens of the whole line on a delimiter set from the input's first byte.
  char delimiters[3] = {static_cast<char>(size > 0 ? data[0] : '-'), '-', '\0'};
  char* cursor = line;
  for (int guard = 0; guard < 200; ++guard) {
    if (nFctl::NextToken(&cursor, delimiters) == nullptr) break;
  }
  return 0;
}

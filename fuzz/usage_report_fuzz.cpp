// The usage report: reports with arbitrary resources, instances, contexts and feature texts, then
// the report line; and the team number from an arbitrary host name. The table and its texts stay
// within their bounds, the line within one driver-station message, and it starts with "V1".
//
// Input: chunks (ChunkReader.h). Flags 0-0xFD: a report whose resource, instance and context are
// the chunk's first three bytes and whose feature text is the rest (up to its first NUL, as the C
// string the RPC layer hands over); 0xFE: the line is built and checked; 0xFF: the chunk is a host
// name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ChunkReader.h"
#include "netcomm/link/UsageReporting.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckLine() {
  UsageReportMap& table = UsageReportMap::instance();
  Check(table.entryCount() <= UsageReportTable::kMaxEntries);
  Check(table.featureBytes() <= UsageReportTable::kMaxStoredFeatureBytes);
  const std::string line = table.reportLine(nullptr, nullptr);
  Check(line.size() <= UsageReportTable::kMaxReportLine && line.compare(0, 2, "V1") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The invalid-resource warning goes to standard output; keep the fuzzer's own output readable.
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UsageReportMap::instance().clearForTesting();
  ChunkReader reader(data, size, 1 << 17);
  FuzzChunk chunk;
  while (reader.Next(chunk)) {
    const std::string bytes(chunk.bytes.begin(), chunk.bytes.end());
    if (chunk.flags == 0xFF) {
      const uint16_t team = nUsageReporting::TeamFromHostName(bytes.c_str());
      if (bytes.compare(0, 8, "Kestrel-") != 0) Check(team == 0);
      continue;
    }
    if (chunk.flags == 0xFE) {
      CheckLine();
      continue;
    }
    if (bytes.size() < 3) continue;
    const std::string feature = bytes.substr(3);
    nUsageReporting::report(static_cast<int8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                            static_cast<uint8_t>(bytes[2]),
                            (chunk.flags & 1) ? nullptr : feature.c_str());
  }
  CheckLine();
  return 0;
}

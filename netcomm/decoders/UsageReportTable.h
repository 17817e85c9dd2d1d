// The usage-report table and its report line, shared by the daemon's and the desktop's link: each
// keeps its own lock, destination and schedule around it.
//
// Key: resource * 2^8 + instance * 2^16 + context * 2^24, ordered as an unsigned number, which
// visits entries by context, then instance, then resource.
//
// Report line: "V1", then per entry the resource's letters (0-25 "A".., 26-51 "a".., 52-77 ">A"..,
// 78-103 ">a".., above "#" with "Warning: invalid resource ID" on standard output), the instance in
// decimal, ":context" when the context is not 0, and "(feature)" when the feature text is not empty.
//
// Bounds (robot programs fill the table; one report must still fit one driver-station message): at
// most kMaxEntries entries, a new key beyond them is not kept. A text keeps at most
// kMaxFeatureBytes bytes, the texts together at most kMaxStoredFeatureBytes; when a new text does
// not fit, the texts share half of that room, one line's worth (ShareRoom), the longer ones are cut
// (at a character boundary) into memory of their own cut size, and later texts are cut to the same
// level until the table holds no more than half a line's worth again. So the table's memory is
// bounded, and a flood of long texts cuts the table a few times, not at every report. The line
// never exceeds kMaxReportLine: entries come first and their texts share the room the entries leave
// the same way, so one long text cannot take it from the short ones (the longest text under the
// longest wrapping fits on its own). Only when the entries alone overflow does the line end before
// the first entry that does not fit; their texts are then left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "netcomm/decoders/TcpReceiveBuffer.h"

// The table key of a report; only the low 8 bits of resource count.
uint32_t UsageReportKey(int32_t resource, uint8_t instance, uint8_t context);

// Lengths that cut texts to share budget bytes fairly: shortest first, each text gets an equal
// share of what is left; one shorter than its share keeps all of it and hands the rest on. A kept
// text costs overhead bytes besides itself; one that cannot keep a byte is left out (length 0) and
// costs nothing. Cuts fall on character boundaries.
std::vector<size_t> ShareRoom(const std::vector<std::string_view>& texts, size_t overhead,
                              size_t budget);

class UsageReportTable {
 public:
  // Every resource the line has letters for (0 to 103) with every instance (0 to 255).
  static constexpr size_t kMaxEntries = 104 * 256;
  // What one usage message carries after its size, tag, team number and station.
  static constexpr size_t kMaxReportLine = kTcpMaxMessageSize - 1 - 3;
  // The feature texts together: the line less "V1" and the longest wrapping of one entry,
  // ">z255:255(" and ")".
  static constexpr size_t kMaxFeatureBytes = kMaxReportLine - 2 - 11;
  static constexpr size_t kMaxStoredFeatureBytes = 2 * kMaxFeatureBytes;

  // Replaces the entry for key with feature (empty for none), within the bounds above. Copies only
  // what it keeps.
  void put(uint32_t key, std::string_view feature);
  const std::map<uint32_t, std::string>& entries() const { return entries_; }
  size_t entryCount() const { return entries_.size(); }
  // The feature texts' length, and the memory they hold (their capacity), together.
  size_t featureBytes() const { return featureBytes_; }
  size_t featureCapacity() const;
  // The report line; prints the warning once per invalid resource in it.
  std::string line() const;
  void clear();

 private:
  std::map<uint32_t, std::string> entries_;
  size_t featureBytes_ = 0;          // of every entry's feature text together
  size_t level_ = kMaxFeatureBytes;  // what a new text keeps at most
};

// The report line of entries, within kMaxReportLine. *invalidResources (when given) receives the
// number of entries in the line whose resource has no letters.
std::string ComposeUsageLine(const std::map<uint32_t, std::string>& entries,
                             uint32_t* invalidResources);

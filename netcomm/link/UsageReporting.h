// Usage reporting: robot programs report which resources (kinds of devices, library features) they
// use; the daemon keeps one process-wide table of these reports and the link object sends it to the
// driver station as one line of text once per enabling on the competition field.
//
// Table keys: resource in bits 15-8, instance in bits 23-16, context in bits 31-24; entries are
// visited in ascending key order, that is by context, then instance, then resource. Keys have 24
// significant bits, so the table holds at most 2^24 entries.
//
// Report line: "V1", then per entry the resource's letters (0-25 "A".., 26-51 "a".., 52-77 ">A"..,
// 78-103 ">a".., above "#" with "Warning: invalid resource ID" on standard output), the instance in
// decimal, ":context" when the context is not 0, and "(feature)" when the feature text is not empty.
//
// Bounds (robot programs fill the table; one report must still fit one driver-station message):
// at most kMaxEntries entries, a new key beyond them is not kept; the feature texts hold at most
// kMaxReportLine bytes together, a text that does not fit what is left is cut (at a character
// boundary); and the line ends before the first entry that would take it past kMaxReportLine.
//
// Threads: report runs on RPC workers, the destination is set on the network thread, and the line is
// built on the link's delivery thread; the table, the driver station's address and the team number
// share one lock (usageLock), which is never held across a decoder call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "netcomm/decoders/TcpReceiveBuffer.h"

#include "vq/zel/osdep/Mutex.h"

namespace nUsageReporting {

// Records (resource, instance, context) with its feature text (empty for null); a later report of
// the same three replaces it. Only the low 8 bits of resource count. Returns 0.
uint32_t report(int32_t resource, uint8_t instance, uint8_t context, const char* feature);

// The team number in a host name of the form "Kestrel-<n>", 0 for any other name.
uint16_t TeamFromHostName(const char* hostName);

// Where initUsageReporting reads the host name from: writes a NUL-terminated name of at most size
// bytes and returns 0, or nonzero when there is none. The daemon uses gethostname; tests pass their
// own (null restores gethostname).
using HostNameSource = int (*)(char* buffer, size_t size);
void SetHostNameSource(HostNameSource source);
HostNameSource GetHostNameSource();

}  // namespace nUsageReporting

// The process-wide usage table with the driver station's address and team number the report goes
// to. Created on first use (thread-safe), it lives until the end of the program.
class UsageReportMap {
 public:
  // Every resource the line has letters for (0 to 103) with every instance (0 to 255).
  static constexpr size_t kMaxEntries = 104 * 256;
  // What one usage message carries after its size, tag, team number and station.
  static constexpr size_t kMaxReportLine = kTcpMaxMessageSize - 1 - 3;

  static UsageReportMap& instance();

  // Replaces the entry for key with feature, within the bounds above.
  void put(uint32_t key, std::string feature);
  size_t entryCount() const;
  size_t featureBytes() const;
  // The destination of the next reports.
  void setDestination(uint32_t driverStationAddress, uint16_t team);
  // The report line, and the destination, read together under the lock.
  std::string reportLine(uint32_t* driverStationAddress, uint16_t* team) const;
  // Empties the table and forgets the destination (tests: the table otherwise lives as long as the
  // process).
  void clearForTesting();

 private:
  UsageReportMap() = default;

  mutable vq::zel::osdep::MutexHandle usageLock_;
  std::map<uint32_t, std::string> entries_;
  size_t featureBytes_ = 0;  // of every entry's feature text together
  uint32_t reportAddress_ = 0;
  uint16_t reportTeam_ = 0;
};

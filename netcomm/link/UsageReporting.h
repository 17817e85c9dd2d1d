// Usage reporting: robot programs report which resources (kinds of devices, library features) they
// use; the daemon keeps one process-wide table of these reports and the link object sends it to the
// driver station as one line of text once per enabling on the competition field.
//
// The table, its bounds and the report line are UsageReportTable's (netcomm/decoders), which the
// desktop library shares.
//
// The table lives for the whole process (robot programs report before any driver station connects,
// and a later link object reports the same table). Each link object holds a UsageReporter, which
// sets the table's destination when the link locks, decides when a report is due and builds it.
//
// When: no report is due until the robot is enabled with a field attached; then one report goes out
// with the first reply at or after 5 s (autonomous) or 110 s (teleoperated) from the enabling, and
// the next one only after the next such enabling. Without a field the table is filled but never
// sent. A report the decoder failed to deliver is not repeated until the next scheduling.
//
// Threads and locks: report runs on RPC workers, the destination is set and the due time kept on the
// network thread, and the line is built on the link's delivery thread. The table, the driver
// station's address and the team number share one lock (usageLock), which is never held across a
// decoder call. The due time belongs to the network thread alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "netcomm/decoders/UsageReportTable.h"
#include "netcomm/link/LinkClock.h"
#include "vq/zel/osdep/Mutex.h"

namespace nUsageReporting {

// Records (resource, instance, context) with its feature text (empty for null); a later report of
// the same three replaces it. Only the low 8 bits of resource count. Returns 0.
uint32_t report(int32_t resource, uint8_t instance, uint8_t context, const char* feature);

// The team number in a host name of the form "Kestrel-<n>", 0 for any other name.
uint16_t TeamFromHostName(const char* hostName);

// Where the team number's host name comes from: writes a NUL-terminated name of at most size bytes
// and returns 0, or nonzero when there is none. The daemon uses gethostname; tests give their own.
using HostNameSource = int (*)(char* buffer, size_t size);

}  // namespace nUsageReporting

// The process-wide usage table with the driver station's address and team number the report goes
// to. Created on first use (thread-safe), it lives until the end of the program.
class UsageReportMap {
 public:
  static UsageReportMap& instance();

  // Replaces the entry for key with feature, within the table's bounds. Copies only what it keeps.
  void put(uint32_t key, std::string_view feature);
  size_t entryCount() const;
  // The feature texts' length, and the memory they hold (their capacity), together.
  size_t featureBytes() const;
  size_t featureCapacity() const;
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
  UsageReportTable table_;
  uint32_t reportAddress_ = 0;
  uint16_t reportTeam_ = 0;
};

// A link object's part in usage reporting.
class UsageReporter {
 public:
  struct Report {
    std::string line;
    uint32_t address = 0;
    uint16_t team = 0;
  };

  // hostName null: gethostname.
  UsageReporter(nLink::Clock clock, nUsageReporting::HostNameSource hostName);

  // The link locked to the driver station at address: the table's destination (with the team number
  // from the host name) and the controller's own entry (resource 0, instance target class >> 4).
  void initUsageReporting(uint32_t driverStationAddress);
  // The robot was enabled on the field, in the mode given.
  void schedule(bool autonomous);
  // After each reply: true once when the report has fallen due.
  bool checkDue();
  // The report line and its destination, read together.
  Report build() const;

 private:
  nLink::Clock clock_;
  nUsageReporting::HostNameSource hostName_;
  double reportDue_ = 0;  // monotonic seconds, 0 for none; network thread only
};

/*
 * Gathers usage reports in one process-wide table and hands them out as a line of text with its
 * destination. Callers on any thread reach the table through UsageReportMap, whose accessors hold
 * usageLock_ for their whole body. UsageReporter adds the timing: initUsageReporting sets the
 * destination, schedule sets the due time, checkDue uses it up, and build fetches the line and
 * destination in one locked step.
 */
#include "netcomm/link/UsageReporting.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "netcomm/link/TargetClass.h"

using vq::zel::osdep::MutexGuard;

namespace {

constexpr const char* kHostNamePrefix = "Kestrel-";
constexpr size_t kHostNameBytes = 64;
constexpr double kAutonomousReportDelay = 5.0;
constexpr double kTeleopReportDelay = 110.0;

int SystemHostName(char* buffer, size_t size) { return ::gethostname(buffer, size); }

}  // namespace

namespace nUsageReporting {

uint32_t report(int32_t resource, uint8_t instance, uint8_t context, const char* feature) {
  // A string_view must not be built from a null pointer, so null becomes an empty text here.
  UsageReportMap::instance().put(UsageReportKey(resource, instance, context),
                                 feature != nullptr ? std::string_view(feature) : std::string_view());
  return 0;
}

// "Kestrel-1234" gives 1234 and "Kestrel-12b" gives 12, as strtol stops at the first character
// that is no digit.
uint16_t TeamFromHostName(const char* hostName) {
  const size_t prefixLength = std::strlen(kHostNamePrefix);
  if (hostName == nullptr || std::strncmp(hostName, kHostNamePrefix, prefixLength) != 0) return 0;
  // As "%d" reads it: optional white space and sign, then digits; none gives 0.
  const char* digits = hostName + prefixLength;
  char* end = nullptr;
  long value = std::strtol(digits, &end, 10);
  if (end == digits) return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace nUsageReporting

UsageReportMap& UsageReportMap::instance() {
  static UsageReportMap map;
  return map;
}

void UsageReportMap::put(uint32_t key, std::string_view feature) {
  MutexGuard guard(usageLock_);
  table_.put(key, feature);
}

size_t UsageReportMap::entryCount() const {
  MutexGuard guard(usageLock_);
  return table_.entryCount();
}

size_t UsageReportMap::featureBytes() const {
  MutexGuard guard(usageLock_);
  return table_.featureBytes();
}

size_t UsageReportMap::featureCapacity() const {
  MutexGuard guard(usageLock_);
  return table_.featureCapacity();
}

void UsageReportMap::setDestination(uint32_t driverStationAddress, uint16_t team) {
  MutexGuard guard(usageLock_);
  reportAddress_ = driverStationAddress;
  reportTeam_ = team;
}

std::string UsageReportMap::reportLine(uint32_t* driverStationAddress, uint16_t* team) const {
  MutexGuard guard(usageLock_);
  if (driverStationAddress != nullptr) *driverStationAddress = reportAddress_;
  if (team != nullptr) *team = reportTeam_;
  return table_.line();
}

void UsageReportMap::clearForTesting() {
  MutexGuard guard(usageLock_);
  table_.clear();
  reportAddress_ = 0;
  reportTeam_ = 0;
}

UsageReporter::UsageReporter(nLink::Clock clock, nUsageReporting::HostNameSource hostName)
    : clock_(clock), hostName_(hostName != nullptr ? hostName : SystemHostName) {}

void UsageReporter::initUsageReporting(uint32_t driverStationAddress) {
  char hostName[kHostNameBytes + 1] = {};
  uint16_t team = 0;
  if (hostName_(hostName, kHostNameBytes) == 0) {
    // gethostname may leave a name it had to cut short without its NUL; the array's extra byte
    // holds one in any case.
    hostName[kHostNameBytes] = '\0';
    team = nUsageReporting::TeamFromHostName(hostName);
  }
  UsageReportMap::instance().setDestination(driverStationAddress, team);
  nUsageReporting::report(0, static_cast<uint8_t>(nLoadOut::getTargetClass() >> 4), 0, nullptr);
}

// Overwrites a report still pending: enabled in autonomous at 200 s it is due at 205, but a
// teleoperated enabling at 203 moves it to 313, so one report goes out instead of two.
void UsageReporter::schedule(bool autonomous) {
  reportDue_ = clock_() + (autonomous ? kAutonomousReportDelay : kTeleopReportDelay);
}

bool UsageReporter::checkDue() {
  if (reportDue_ == 0 || clock_() < reportDue_) return false;
  // Clearing the due time makes the answer true just once per scheduling.
  reportDue_ = 0;
  return true;
}

UsageReporter::Report UsageReporter::build() const {
  Report report;
  report.line = UsageReportMap::instance().reportLine(&report.address, &report.team);
  return report;
}

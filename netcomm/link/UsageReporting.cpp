#include "netcomm/link/UsageReporting.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netcomm/link/TargetClass.h"
#include "netcomm/decoders/TcpMessages.h"

using vq::zel::osdep::MutexGuard;

namespace {

constexpr const char* kHostNamePrefix = "Kestrel-";
constexpr size_t kHostNameBytes = 64;
constexpr double kAutonomousReportDelay = 5.0;
constexpr double kTeleopReportDelay = 110.0;

int SystemHostName(char* buffer, size_t size) { return ::gethostname(buffer, size); }

// The length of an entry without its feature text: letters, instance, ":context".
size_t WrappingSize(uint32_t key) {
  const uint32_t resource = (key >> 8) & 0xFF;
  const uint32_t instance = (key >> 16) & 0xFF;
  const uint32_t context = key >> 24;
  auto digits = [](uint32_t n) -> size_t { return n >= 100 ? 3 : n >= 10 ? 2 : 1; };
  size_t size = (resource >= 52 && resource < 104) ? 2 : 1;
  size += digits(instance);
  if (context != 0) size += 1 + digits(context);
  return size;
}

void AppendResource(std::string& line, uint32_t resource) {
  if (resource < 26) {
    line += static_cast<char>('A' + resource);
  } else if (resource < 52) {
    line += static_cast<char>('a' + (resource - 26));
  } else if (resource < 78) {
    line += '>';
    line += static_cast<char>('A' + (resource - 52));
  } else if (resource < 104) {
    line += '>';
    line += static_cast<char>('a' + (resource - 78));
  } else {
    std::printf("Warning: invalid resource ID\n");
    line += '#';
  }
}

}  // namespace

namespace nUsageReporting {

uint32_t report(int32_t resource, uint8_t instance, uint8_t context, const char* feature) {
  const uint32_t key = ((static_cast<uint32_t>(resource) & 0xFFu) << 8) |
                       (static_cast<uint32_t>(instance) << 16) |
                       (static_cast<uint32_t>(context) << 24);
  UsageReportMap::instance().put(key,
                                 feature != nullptr ? std::string_view(feature) : std::string_view());
  return 0;
}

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
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= kMaxEntries) return;
    it = entries_.emplace(key, std::string()).first;
  }
  featureBytes_ -= it->second.size();
  // A new string of the cut size: assigning into the old one could keep a larger allocation.
  std::string kept(nTcpMessages::CutUtf8(feature, kMaxFeatureBytes - featureBytes_));
  featureBytes_ += kept.size();
  it->second.swap(kept);
}

size_t UsageReportMap::entryCount() const {
  MutexGuard guard(usageLock_);
  return entries_.size();
}

size_t UsageReportMap::featureBytes() const {
  MutexGuard guard(usageLock_);
  return featureBytes_;
}

size_t UsageReportMap::featureCapacity() const {
  MutexGuard guard(usageLock_);
  size_t capacity = 0;
  for (const auto& entry : entries_) capacity += entry.second.capacity();
  return capacity;
}

void UsageReportMap::setDestination(uint32_t driverStationAddress, uint16_t team) {
  MutexGuard guard(usageLock_);
  reportAddress_ = driverStationAddress;
  reportTeam_ = team;
}

std::string UsageReportMap::reportLine(uint32_t* driverStationAddress, uint16_t* team) const {
  MutexGuard guard(usageLock_);
  std::string line = "V1";
  // The entries that fit without their texts, and the room they leave to the texts.
  size_t fitting = 0;
  size_t room = kMaxReportLine - line.size();
  for (const auto& entry : entries_) {
    const size_t wrapping = WrappingSize(entry.first);
    if (wrapping > room) break;
    room -= wrapping;
    ++fitting;
  }
  char number[16];
  for (const auto& entry : entries_) {
    if (fitting == 0) break;
    --fitting;
    const uint32_t key = entry.first;
    AppendResource(line, (key >> 8) & 0xFF);
    std::snprintf(number, sizeof number, "%u", (key >> 16) & 0xFF);
    line += number;
    if ((key >> 24) != 0) {
      std::snprintf(number, sizeof number, ":%u", key >> 24);
      line += number;
    }
    // Texts in key order, each cut to the room left: a long one cannot push the entries out.
    if (!entry.second.empty() && room > 2) {
      const std::string_view text = nTcpMessages::CutUtf8(entry.second, room - 2);
      if (!text.empty()) {
        line += '(';
        line += text;
        line += ')';
        room -= text.size() + 2;
      }
    }
  }
  if (driverStationAddress != nullptr) *driverStationAddress = reportAddress_;
  if (team != nullptr) *team = reportTeam_;
  return line;
}

void UsageReportMap::clearForTesting() {
  MutexGuard guard(usageLock_);
  entries_.clear();
  featureBytes_ = 0;
  reportAddress_ = 0;
  reportTeam_ = 0;
}

UsageReporter::UsageReporter(nLink::Clock clock, nUsageReporting::HostNameSource hostName)
    : clock_(clock), hostName_(hostName != nullptr ? hostName : SystemHostName) {}

void UsageReporter::initUsageReporting(uint32_t driverStationAddress) {
  char hostName[kHostNameBytes + 1] = {};
  uint16_t team = 0;
  if (hostName_(hostName, kHostNameBytes) == 0) {
    hostName[kHostNameBytes] = '\0';
    team = nUsageReporting::TeamFromHostName(hostName);
  }
  UsageReportMap::instance().setDestination(driverStationAddress, team);
  nUsageReporting::report(0, static_cast<uint8_t>(nLoadOut::getTargetClass() >> 4), 0, nullptr);
}

void UsageReporter::schedule(bool autonomous) {
  reportDue_ = clock_() + (autonomous ? kAutonomousReportDelay : kTeleopReportDelay);
}

bool UsageReporter::checkDue() {
  if (reportDue_ == 0 || clock_() < reportDue_) return false;
  reportDue_ = 0;
  return true;
}

UsageReporter::Report UsageReporter::build() const {
  Report report;
  report.line = UsageReportMap::instance().reportLine(&report.address, &report.team);
  return report;
}

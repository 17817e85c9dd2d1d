// The usage table, its report text, and the link object's part in reporting: the due time when the
// robot is enabled on the field and the send after a reply.
#include "netcomm/desktop/UsageReporting.h"

#include <cstdio>
#include <mutex>

#include "netcomm/desktop/NetworkCommunication.h"

namespace {

using Guard = std::lock_guard<vq::zel::osdep::win::MutexHandle>;

constexpr double kAutonomousReportDelay = 5.0;
constexpr double kTeleopReportDelay = 110.0;

// False, with '#' appended, for a resource that has no letters.
bool AppendResource(std::string& text, uint32_t resource) {
  if (resource < 26) {
    text += static_cast<char>('A' + resource);
  } else if (resource < 52) {
    text += static_cast<char>('a' + (resource - 26));
  } else if (resource < 78) {
    text += '>';
    text += static_cast<char>('A' + (resource - 52));
  } else if (resource < 104) {
    text += '>';
    text += static_cast<char>('a' + (resource - 78));
  } else {
    text += '#';
    return false;
  }
  return true;
}

}  // namespace

uint32_t UsageReportKey(int32_t resource, uint8_t instance, uint8_t context) {
  return ((static_cast<uint32_t>(resource) & 0xFFu) << 8) |
         (static_cast<uint32_t>(instance) << 16) | (static_cast<uint32_t>(context) << 24);
}

std::string ComposeUsageText(const std::map<uint32_t, std::string>& entries,
                             uint32_t* invalidResources) {
  uint32_t invalid = 0;
  char number[32];
  std::snprintf(number, sizeof number, "V%d", 1);
  std::string text = number;
  for (const auto& entry : entries) {
    const uint32_t key = entry.first;
    if (!AppendResource(text, (key >> 8) & 0xFF)) ++invalid;
    std::snprintf(number, sizeof number, "%d", static_cast<int>((key >> 16) & 0xFF));
    text += number;
    if ((key >> 24) != 0) {
      std::snprintf(number, sizeof number, ":%d", static_cast<int>(key >> 24));
      text += number;
    }
    if (!entry.second.empty()) {
      text += '(';
      text += entry.second;
      text += ')';
    }
  }
  if (invalidResources != nullptr) *invalidResources = invalid;
  return text;
}

DesktopUsageReports& DesktopUsageReports::instance() {
  static DesktopUsageReports reports;
  return reports;
}

void DesktopUsageReports::report(int32_t resource, uint8_t instance, uint8_t context,
                                 const char* feature) {
  const uint32_t key = UsageReportKey(resource, instance, context);
  Guard guard(usageLock_);
  entries_[key] = feature != nullptr ? std::string(feature) : std::string();
}

void DesktopUsageReports::setDestination(uint32_t address, uint16_t value) {
  Guard guard(usageLock_);
  address_ = address;
  value_ = value;
}

int32_t DesktopUsageReports::send(ProtocolDecoder* decoder) {
  Guard guard(usageLock_);
  uint32_t invalid = 0;
  const std::string text = ComposeUsageText(entries_, &invalid);
  for (uint32_t i = 0; i < invalid; ++i) std::printf("Warning: invalid resource ID\n");
  return decoder->sendUsage(address_, value_, text.data(), static_cast<uint32_t>(text.size()));
}

std::string DesktopUsageReports::text() {
  Guard guard(usageLock_);
  return ComposeUsageText(entries_, nullptr);
}

void DesktopUsageReports::clearForTesting() {
  Guard guard(usageLock_);
  entries_.clear();
  address_ = 0;
  value_ = 0;
  nextReportTime_ = 0;
}

void NetworkCommunication::scheduleUsageReport(bool autonomous) {
  if (!fieldAttached_) return;
  DesktopUsageReports::instance().setNextReportTime(
      now() + (autonomous ? kAutonomousReportDelay : kTeleopReportDelay));
}

bool NetworkCommunication::usageReportDue() {
  DesktopUsageReports& reports = DesktopUsageReports::instance();
  const double due = reports.nextReportTime();
  if (due == 0 || due > now()) return false;
  reports.setNextReportTime(0);
  return true;
}

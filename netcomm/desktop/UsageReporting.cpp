// The usage table, its report text, and the link object's part in reporting: the due time when the
// robot is enabled on the field and the send after a reply.
#include "netcomm/desktop/UsageReporting.h"

#include <mutex>

#include "netcomm/desktop/NetworkCommunication.h"

namespace {

using Guard = std::lock_guard<vq::zel::osdep::win::MutexHandle>;

// Added to the link clock when the robot is enabled: at 200, an autonomous enabling makes the
// report due at 205, a teleop one at 310.
constexpr double kAutonomousReportDelay = 5.0;
constexpr double kTeleopReportDelay = 110.0;

}  // namespace

DesktopUsageReports& DesktopUsageReports::instance() {
  static DesktopUsageReports reports;
  return reports;
}

void DesktopUsageReports::report(int32_t resource, uint8_t instance, uint8_t context,
                                 const char* feature) {
  const uint32_t key = UsageReportKey(resource, instance, context);
  Guard guard(usageLock_);
  // A string_view must not be built from a null char pointer, so null becomes an empty view.
  table_.put(key, feature != nullptr ? std::string_view(feature) : std::string_view());
}

void DesktopUsageReports::setDestination(uint32_t address, uint16_t value) {
  Guard guard(usageLock_);
  address_ = address;
  value_ = value;
}

int32_t DesktopUsageReports::send(ProtocolDecoder* decoder) {
  // Held across sendUsage, so the destination and table cannot change between composing and
  // delivering; reporting threads wait meanwhile.
  Guard guard(usageLock_);
  const std::string text = table_.line();
  return decoder->sendUsage(address_, value_, text.data(), static_cast<uint32_t>(text.size()));
}

std::string DesktopUsageReports::text() {
  Guard guard(usageLock_);
  return ComposeUsageLine(table_.entries(), nullptr);
}

void DesktopUsageReports::clearForTesting() {
  Guard guard(usageLock_);
  table_.clear();
  address_ = 0;
  value_ = 0;
  nextReportTime_ = 0;
}

void NetworkCommunication::scheduleUsageReport(bool autonomous) {
  // Off the field nothing is scheduled, but a time already pending is kept. On the field a new
  // enabling replaces it.
  if (!fieldAttached_) return;
  DesktopUsageReports::instance().setNextReportTime(
      now() + (autonomous ? kAutonomousReportDelay : kTeleopReportDelay));
}

bool NetworkCommunication::usageReportDue() {
  DesktopUsageReports& reports = DesktopUsageReports::instance();
  const double due = reports.nextReportTime();
  // 0 means nothing is pending, so it is tested before the clock; otherwise it would count as long
  // overdue.
  if (due == 0 || due > now()) return false;
  // Cleared before answering true, so one scheduling yields one report, whatever the send then
  // returns.
  reports.setNextReportTime(0);
  return true;
}

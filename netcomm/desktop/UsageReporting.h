// Usage reporting of the desktop library: robot programs report which resources and features they
// use; the library keeps the latest report per (resource, instance, context) for the whole process
// and hands them to the current decoder as one line of text, once per enabling on the field.
//
// The table, its bounds and the report text are UsageReportTable's (netcomm/decoders), which the
// daemon shares.
//
// The table and the destination live for the whole process (unreserving the link keeps them) and are
// touched only under the usage lock, which is held while the decoder delivers the text. The link
// object decides when a report is due (NetworkCommunication.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "discovery/winzel/WinMutex.h"
#include "netcomm/decoders/ProtocolDecoder.h"
#include "netcomm/decoders/UsageReportTable.h"

class DesktopUsageReports {
 public:
  // The process-wide table, created on first use.
  static DesktopUsageReports& instance();

  // Records the report; a later report with the same key replaces it. A null or empty feature gives
  // an empty text. Within the table's bounds.
  void report(int32_t resource, uint8_t instance, uint8_t context, const char* feature);
  // Where the next reports go: the driver station's address (host byte order) and the value passed
  // along with it.
  void setDestination(uint32_t address, uint16_t value);
  // Composes the text and hands it to decoder->sendUsage with the destination, under the usage
  // lock; prints the warning once per invalid resource. The decoder's result.
  int32_t send(ProtocolDecoder* decoder);
  // The text as send would compose it.
  std::string text();
  // When the next report is due on the link's clock; 0 when none is pending. Process-wide like the
  // table: neither a lost link nor unreserving cancels a pending report. Only the receive thread of
  // the link object of the moment reads and sets it.
  double nextReportTime() const { return nextReportTime_.load(); }
  void setNextReportTime(double time) { nextReportTime_ = time; }
  // Empties the table, forgets the destination and any pending report (tests: they otherwise live
  // as long as the process).
  void clearForTesting();

 private:
  DesktopUsageReports() = default;

  vq::zel::osdep::win::MutexHandle usageLock_;
  UsageReportTable table_;
  uint32_t address_ = 0;
  uint16_t value_ = 0;
  std::atomic<double> nextReportTime_{0};
};

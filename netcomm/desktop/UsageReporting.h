// Usage reporting of the desktop library: robot programs report which resources and features they
// use; the library keeps the latest report per (resource, instance, context) for the whole process
// and hands them to the current decoder as one line of text, once per enabling on the field.
//
// Key: resource * 2^8 + instance * 2^16 + context * 2^24, ordered as an unsigned number, which
// visits entries by context, then instance, then resource.
//
// Report text: "V1", then per entry the resource's letters (0-25 "A".., 26-51 "a".., 52-77 ">A"..,
// 78-103 ">a".., above "#" with "Warning: invalid resource ID" on standard output), the instance in
// decimal, ":context" when the context is not 0, and "(feature)" when the feature text is not empty.
//
// The table and the destination live for the whole process (unreserving the link keeps them) and are
// touched only under the usage lock, which is held while the decoder delivers the text. The link
// object decides when a report is due (NetworkCommunication.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "discovery/winzel/WinMutex.h"
#include "netcomm/decoders/ProtocolDecoder.h"

// The table key of a report; only the low 8 bits of resource count.
uint32_t UsageReportKey(int32_t resource, uint8_t instance, uint8_t context);

// The report text of a table. *invalidResources (when given) receives the number of entries whose
// resource has no letters.
std::string ComposeUsageText(const std::map<uint32_t, std::string>& entries,
                             uint32_t* invalidResources);

class DesktopUsageReports {
 public:
  // The process-wide table, created on first use.
  static DesktopUsageReports& instance();

  // Records the report; a later report with the same key replaces it. A null or empty feature gives
  // an empty text.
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
  std::map<uint32_t, std::string> entries_;
  uint32_t address_ = 0;
  uint16_t value_ = 0;
  std::atomic<double> nextReportTime_{0};
};

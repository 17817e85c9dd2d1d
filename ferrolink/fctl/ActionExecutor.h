// ExecuteAction: runs the one action the command line chose, as often as --count and --delay ask,
// and prints what the list, info and short-circuit-detection actions report. Everything goes to
// standard output, flushed at each line break.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceEnvironment.h"
#include "DeviceRecord.h"
#include "DeviceRecords.h"
#include "ParsedOptions.h"

namespace nFctl {

// Runs count times (below 1 but not -1: once; -1: until the first failure; erase: once), pausing
// delayMs (read as signed) between runs through env.sleep. The first non-zero result is returned at
// once; -116 for a code without an action; -107 when validation did not confirm the application.
int32_t ExecuteAction(int32_t code, const ParsedOptions& options,
                      const DeviceEnvironment& env = DefaultDeviceEnvironment());

// The info action: reads the record, the information block (its failure is returned before anything
// is printed) and the status block of options.device, then prints them.
int32_t PrintDeviceInfo(const ParsedOptions& options, const DeviceEnvironment& env = DefaultDeviceEnvironment());

// "true" and non-zero numbers are on; everything else, "on" included, is off (word extraction, then
// numeric extraction where the first stopped).
bool ParseOnOff(const std::string& text);

// A tab, the label padded to 30 characters (a longer one is not cut), the value and a line break.
std::string LabelLine(const std::string& label, const std::string& value);

// The list table: "Serial Num", "Name", "Status" and "Application Vers" columns, each as wide as
// its longest text + 2 but at least 20, every cell left-aligned and padded.
std::string FormatDeviceTable(const std::vector<DeviceRecord>& records);

// The info printout from what was read: the record's lines when it was read (else a line saying it
// was not), the information block's lines, and the status block's lines when it was read.
std::string FormatDeviceInfo(bool recordRead, const DeviceRecord& record, const DeviceInfo& info, bool statusRead,
                             const DeviceStatus& status);

}  // namespace nFctl

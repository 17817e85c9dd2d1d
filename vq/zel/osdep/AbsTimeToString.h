// The text form of an AbsTime, through the C library's strftime.
//
// AbsTimeToString prints a date and a time format (strftime conversions, as wide text) for a time in
// UTC or local time, with 0 to 6 decimals of a second after every seconds conversion. The migration
// tool stamps its trace lines and records with it.
//
// A default format ("%x", "%X") first sets the process's LC_TIME locale from the environment, once
// per process; threads that print at the same time share that locale.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"
#include "vq/zel/osdep/AbsTime.h"

namespace vq {
namespace zel {
namespace osdep {

// Decimal marks of AbsTimeToString; any other value takes the decimal point of the C library's
// current numeric locale.
constexpr int32_t kDecimalMarkPoint = 1;  // "."
constexpr int32_t kDecimalMarkComma = 2;  // ","

// The time as text:
//  - dateFormat, timeFormat: strftime formats; null gives the locale's "%x" and "%X". An empty
//    format leaves its part out. Both present: joined with one blank, date first unless timeFirst.
//  - digits: 0 to 6 decimals of a second, inserted after every seconds conversion (%S, %#S) of the
//    time format. More than 6 throws InvalidArgument (vq/zel/osdep/AbsTimeToString, line 474).
//    With no decimals the seconds are rounded to nearest; with decimals they are cut, and a
//    fraction that rounds up to a whole second carries into the seconds (12:00:59.9996 with 3
//    decimals prints 12:01:00.000).
//  - zone: 0 prints UTC, any other value local time.
//  - suffix: appended to a non-empty time format after a blank (null or empty: nothing).
//  - decimalMark: kDecimalMarkPoint, kDecimalMarkComma, or the locale's decimal point.
// The minimum time (no time at all) gives empty text. A time that the C library cannot break down
// throws OutOfRange (line 71 local, 90 UTC). The result is limited to what strftime writes into
// 512 bytes, or more when a longer format needs it.
WideString AbsTimeToString(const AbsTime& time, const wchar_t* dateFormat,
                           const wchar_t* timeFormat, uint32_t digits, int32_t zone,
                           bool timeFirst = false, const wchar_t* suffix = nullptr,
                           int32_t decimalMark = 0);

// "%x" and "%X", after setting the LC_TIME locale from the environment (once per process).
WideString GetLocaleDateFormat();
WideString GetLocaleTimeFormat();
// The decimal point of the current numeric locale (localeconv).
NarrowString GetLocaleDecimalPoint();

}  // namespace osdep
}  // namespace zel
}  // namespace vq

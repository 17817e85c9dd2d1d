#include "vq/zel/osdep/AbsTimeToString.h"

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "vq/zel/ThrowSites.h"
#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace osdep {

namespace {

// The seconds since 1970 rounded by mode, broken down in local time or UTC.
std::tm BrokenDown(const AbsTime& time, int32_t mode, bool local) {
  int32_t status = 0;
  const time_t seconds = (time - AbsTime::UnixEpochOffset()).ToTimeT(mode, &status);
  std::tm result{};
  if (status >= 0) {
    if (local) {
      if (localtime_r(&seconds, &result) != nullptr) return result;
    } else if (gmtime_r(&seconds, &result) != nullptr) {
      result.tm_isdst = -1;
      return result;
    }
  }
  exception::Throw<exception::OutOfRange>(local ? sites::kAbsTimeLocalTm : sites::kAbsTimeUtcTm);
}

// LC_TIME from the environment, once per process: setlocale is not safe to run while other threads
// print, so repeating it on every call would only widen that window.
void TakeTimeLocaleFromEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] { std::setlocale(LC_TIME, ""); });
}

// Appends text to out with every '%' doubled, so that strftime prints it as it is.
void AppendLiteral(WideString& out, const WideString& text) {
  for (const wchar_t* p = text.Begin(); p != text.End(); ++p) {
    if (*p == L'%') out.Append(L'%');
    out.Append(*p);
  }
}

// The format with the fraction text inserted after every seconds conversion, "%S" and "%#S". A "%%"
// is a literal percent sign and starts no conversion, so "%%S" stays as it is.
WideString InsertFraction(const WideString& format, const WideString& fraction) {
  WideString out;
  out.Reserve(format.Length() + 4 * fraction.Length());
  const uint32_t n = format.Length();
  for (uint32_t i = 0; i < n; ++i) {
    out.Append(format[i]);
    if (format[i] != L'%' || i + 1 >= n) continue;
    const wchar_t next = format[i + 1];
    if (next == L'%') {
      out.Append(next);
      ++i;
    } else if (next == L'S') {
      out.Append(next);
      ++i;
      AppendLiteral(out, fraction);
    } else if (next == L'#' && i + 2 < n && format[i + 2] == L'S') {
      out.Append(L"#S");
      i += 2;
      AppendLiteral(out, fraction);
    }
  }
  return out;
}

NarrowString DecimalMark(int32_t mode) {
  if (mode == kDecimalMarkPoint) return NarrowString(".");
  if (mode == kDecimalMarkComma) return NarrowString(",");
  return GetLocaleDecimalPoint();
}

// strftime of the narrow format; the buffer starts at 512 bytes and grows for formats whose
// result does not fit (strftime gives 0 then, which would otherwise print nothing at all).
NarrowString Format(const NarrowString& format, const std::tm& broken) {
  if (format.IsEmpty()) return NarrowString();
  for (size_t size = 512; size <= 65536; size *= 4) {
    std::vector<char> buffer(size);
    const size_t n = std::strftime(buffer.data(), size, format.Data(), &broken);
    if (n != 0) return NarrowString(buffer.data(), static_cast<uint32_t>(n));
  }
  return NarrowString();
}

}  // namespace

std::tm AbsTime::ToLocalTm(bool round) const {
  return BrokenDown(*this, round ? kRoundNearest : kRoundTowardZero, true);
}

std::tm AbsTime::ToUtcTm(bool round) const {
  return BrokenDown(*this, round ? kRoundNearest : kRoundTowardZero, false);
}

WideString GetLocaleDateFormat() {
  TakeTimeLocaleFromEnvironment();
  return WideString(L"%x");
}

WideString GetLocaleTimeFormat() {
  TakeTimeLocaleFromEnvironment();
  return WideString(L"%X");
}

NarrowString GetLocaleDecimalPoint() {
  const std::lconv* conv = std::localeconv();
  return NarrowString(conv != nullptr && conv->decimal_point != nullptr ? conv->decimal_point
                                                                         : ".");
}

WideString AbsTimeToString(const AbsTime& time, const wchar_t* dateFormat,
                           const wchar_t* timeFormat, uint32_t digits, int32_t zone,
                           bool timeFirst, const wchar_t* suffix, int32_t decimalMark) {
  if (digits > 6) exception::Throw<exception::InvalidArgument>(sites::kAbsTimeTooManyDigits);
  if (time == AbsTime::Minimum()) return WideString();

  const WideString date = dateFormat != nullptr ? WideString(dateFormat) : GetLocaleDateFormat();
  WideString clock = timeFormat != nullptr ? WideString(timeFormat) : GetLocaleTimeFormat();
  if (suffix != nullptr && *suffix != L'\0' && !clock.IsEmpty()) {
    clock.Append(L' ');
    clock.Append(suffix);
  }

  AbsTime shown = time;
  // With decimals the seconds are cut toward minus infinity, matching the fraction printed after
  // them (which counts up from the earlier whole second, also before 1970).
  int32_t mode = AbsTime::kRoundNearest;
  if (digits > 0 && !clock.IsEmpty()) {
    mode = AbsTime::kRoundDown;
    double fraction = shown.FractionToDouble();
    if (1.0 - fraction <= DBL_EPSILON) {  // prints as a whole second: carry it
      fraction = 0.0;
      shown += AbsTime::FromSeconds(1);
    }
    double power = 1.0;
    for (uint32_t i = 0; i < digits; ++i) power *= 10.0;
    double scaled = 0.5 + fraction * power;
    if (scaled >= power) {
      shown += AbsTime::FromSeconds(1);
      scaled = 0.0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s%0*u", DecimalMark(decimalMark).Data(),
                  static_cast<int>(digits), static_cast<unsigned>(scaled));
    clock = InsertFraction(clock, WideString(NarrowString(text)));
  } else if (digits > 0) {
    mode = AbsTime::kRoundTowardZero;
  }

  WideString format;
  const WideString& first = timeFirst ? clock : date;
  const WideString& second = timeFirst ? date : clock;
  format.Append(first);
  if (!first.IsEmpty() && !second.IsEmpty()) format.Append(L' ');
  format.Append(second);

  const std::tm broken = BrokenDown(shown, mode, zone != 0);
  return WideString(Format(NarrowString(format), broken));
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

// AbsTime: the support library's absolute time.
//
// A signed 64.64 fixed-point number of seconds since 1904-01-01 00:00:00 UTC, held as one
// two's-complement 128-bit value: the high half `seconds` (int64, whole seconds rounded toward minus
// infinity) and the low half `fraction` (uint64, units of 2^-64 s). 1.5 s before the epoch is
// seconds -2, fraction 2^63.
//
// Everything in this header and AbsTime.cpp is platform-free value arithmetic, shared by every build
// (the Linux and the Windows builds differ only in how they read the clock and print text). The
// 128-bit arithmetic is written with 64-bit halves and 32-bit limbs, never with __int128, because
// the 32-bit controller has no such type. The clock (Now, CurrentTime) lives in AbsTimeClock.cpp;
// broken-down time and the text form in AbsTimeToString.h.
//
// An AbsTime is a plain value; no operation takes a lock.
#pragma once

#include <cstdint>
#include <ctime>

namespace vq {
namespace zel {
namespace osdep {

class AbsTime {
 public:
  // Rounding modes of ToTimeT and ToUnits.
  static constexpr int32_t kRoundNearest = 1;     // ties to even
  static constexpr int32_t kRoundTowardZero = 2;
  static constexpr int32_t kRoundUp = 3;          // toward plus infinity
  static constexpr int32_t kRoundDown = 4;        // toward minus infinity

  // Status codes written by ToTimeT and ToUnits. A status that is already negative when the call
  // starts is never overwritten.
  static constexpr int32_t kStatusInvalidArgument = -50003;  // unknown rounding mode or unit
  static constexpr int32_t kStatusOutOfRange = -50175;       // result outside the target type

  // Unit codes of ToUnits.
  static constexpr int32_t kUnitAttosecond = 919263159;
  static constexpr int32_t kUnitFemtosecond = 919263162;
  static constexpr int32_t kUnitPicosecond = 919263165;
  static constexpr int32_t kUnitNanosecond = 919263168;
  static constexpr int32_t kUnit100Nanoseconds = 919263170;
  static constexpr int32_t kUnitMicrosecond = 919263171;
  static constexpr int32_t kUnitMillisecond = 919263174;
  static constexpr int32_t kUnitSecond = 919263177;
  static constexpr int32_t kUnitMinute = 919263179;
  static constexpr int32_t kUnitHour = 919263181;
  static constexpr int32_t kUnitDay = 919263183;

  // 1904-01-01 00:00:00 UTC (zero).
  constexpr AbsTime() noexcept : fraction_(0), seconds_(0) {}
  constexpr AbsTime(int64_t seconds, uint64_t fraction) noexcept
      : fraction_(fraction), seconds_(seconds) {}

  // 1970-01-01 00:00:00 UTC on this scale: 2082844800 s.
  static constexpr AbsTime UnixEpochOffset() noexcept { return AbsTime(2082844800, 0); }
  // Seconds INT64_MIN, fraction 0. Also the value for "no time at all": its text form is empty.
  static constexpr AbsTime Minimum() noexcept { return AbsTime(INT64_MIN, 0); }
  // Seconds INT64_MAX, fraction 2^64 - 1.
  static constexpr AbsTime Maximum() noexcept { return AbsTime(INT64_MAX, UINT64_MAX); }

  // ---- the clock (AbsTimeClock.cpp) ----

  // A value holding the current real time (CLOCK_REALTIME on Linux).
  static AbsTime CurrentTime() noexcept;
  // Sets this value to the current real time: the clock's whole seconds, its nanoseconds turned
  // into the binary fraction in double precision (about 53 significant bits), plus the 1904 offset.
  void Now() noexcept;

  // ---- conversions from numbers ----

  // Whole seconds, sign-extended; fraction 0.
  static constexpr AbsTime FromSeconds(int32_t seconds) noexcept { return AbsTime(seconds, 0); }
  // Whole seconds, zero-extended; fraction 0.
  static constexpr AbsTime FromUnsignedSeconds(uint32_t seconds) noexcept {
    return AbsTime(static_cast<int64_t>(seconds), 0);
  }
  // |d| x 2^64 truncated toward zero, negated for a negative d. Infinity and NaN give Maximum when
  // the sign bit is clear and Minimum when it is set; so do magnitudes of 2^63 s or more, which
  // the type cannot hold (they would otherwise wrap to an unrelated time).
  static AbsTime FromDouble(double seconds) noexcept;
  // FromDouble of each part, added.
  static AbsTime FromDoublePair(double whole, double fraction) noexcept;

  // ---- parts ----

  int64_t GetSeconds() const noexcept { return seconds_; }
  uint64_t GetFraction() const noexcept { return fraction_; }
  // The fraction as a double in [0, 1): high 32 bits x 2^-32 + low 32 bits x 2^-64.
  double FractionToDouble() const noexcept;
  // Whole seconds truncated toward zero: a negative time with a fraction gives seconds + 1.
  int64_t ToSeconds64() const noexcept;

  // ---- rounding to whole seconds and units ----

  // The value rounded to whole seconds by mode (kRound*), as time_t. Callers pass a time already
  // relative to 1970 (the 1904 value minus UnixEpochOffset). An unknown mode truncates and sets
  // kStatusInvalidArgument; a result that time_t cannot hold, or whose sign rounding changed, sets
  // kStatusOutOfRange (the low bits are returned). Never throws. status may be null.
  //
  // time_t is 64 bits wide on this build, so times past 2038 convert; the range check follows the
  // width of time_t, not a fixed 32-bit limit.
  time_t ToTimeT(int32_t mode, int32_t* status) const noexcept;

  // The value as a count of the unit given by a unit code (kUnit*), rounded by mode. Sub-second
  // units multiply the value (kStatusOutOfRange when the product lies outside the range, judged on
  // the magnitude before multiplying; the wrapped product is still used); minutes, hours and days
  // divide it. An unknown unit code sets
  // kStatusInvalidArgument and counts seconds; an unknown mode truncates and sets the same status.
  // status may be null.
  int64_t ToUnits(int32_t unit, int32_t mode, int32_t* status) const noexcept;
  // ToUnits in microseconds, rounded to nearest, without status.
  int64_t ToMicroseconds() const noexcept;

  // ---- broken-down time (AbsTimeToString.cpp) ----

  // The time as local time (localtime_r) or UTC (gmtime_r, with tm_isdst -1). The seconds since
  // 1970 are rounded to nearest when round is set and truncated toward zero when it is clear. A
  // time that time_t cannot hold, or that the C library cannot convert, throws OutOfRange
  // (vq/zel/osdep/AbsTimeToString, line 71 local, line 90 UTC).
  std::tm ToLocalTm(bool round) const;
  std::tm ToUtcTm(bool round) const;

  // ---- 128-bit arithmetic; all results wrap, none reports overflow ----

  AbsTime& operator+=(const AbsTime& other) noexcept;
  AbsTime& operator-=(const AbsTime& other) noexcept;
  friend AbsTime operator+(AbsTime a, const AbsTime& b) noexcept { return a += b; }
  friend AbsTime operator-(AbsTime a, const AbsTime& b) noexcept { return a -= b; }
  AbsTime Add(const AbsTime& other) const noexcept { return *this + other; }
  AbsTime Subtract(const AbsTime& other) const noexcept { return *this - other; }
  // Two's complement in place.
  void Negate() noexcept;
  friend AbsTime operator-(AbsTime a) noexcept {
    a.Negate();
    return a;
  }

  // Fixed-point product: |a| x |b| as a 256-bit product, bits 64 to 191 kept, plus one when bit 63
  // is set (half away from zero on the magnitude); negated when exactly one operand is negative.
  static AbsTime Multiply(const AbsTime& a, const AbsTime& b) noexcept;
  // The unsigned 128 x 128-bit product of the raw values, low 128 bits kept.
  static AbsTime MultiplyUnsigned(const AbsTime& a, const AbsTime& b) noexcept;
  // Fixed-point quotient a / b, truncated toward zero (long division of |a| x 2^64 by |b|, low 128
  // bits kept), negated when exactly one operand is negative. When remainder is not null it gets
  // a - quotient x b, truncated to 2^-64 s, with the sign of a. b must not be zero: a zero divisor
  // gives zero quotient and remainder instead of a fault.
  static AbsTime Divide(const AbsTime& a, const AbsTime& b, AbsTime* remainder = nullptr) noexcept;

  // Shifts right by n bits when n > 0 and left by -n when n < 0. Vacated high bits take the sign
  // when signFill is set and the value is negative, else 0; vacated low bits are 0. A shift of 128
  // or more in either direction leaves only fill bits.
  void ShiftBits(int32_t n, bool signFill) noexcept;

  // ---- comparisons: seconds as signed, then fraction as unsigned ----

  friend bool operator==(const AbsTime& a, const AbsTime& b) noexcept {
    return a.seconds_ == b.seconds_ && a.fraction_ == b.fraction_;
  }
  friend bool operator!=(const AbsTime& a, const AbsTime& b) noexcept { return !(a == b); }
  friend bool operator<(const AbsTime& a, const AbsTime& b) noexcept {
    return a.seconds_ != b.seconds_ ? a.seconds_ < b.seconds_ : a.fraction_ < b.fraction_;
  }
  friend bool operator>(const AbsTime& a, const AbsTime& b) noexcept { return b < a; }
  friend bool operator<=(const AbsTime& a, const AbsTime& b) noexcept { return !(b < a); }
  friend bool operator>=(const AbsTime& a, const AbsTime& b) noexcept { return !(a < b); }
  bool IsNegative() const noexcept { return seconds_ < 0; }

  // Closed intervals [start1, end1] and [start2, end2].
  static bool Overlaps(const AbsTime& start1, const AbsTime& end1, const AbsTime& start2,
                       const AbsTime& end2) noexcept {
    return start1 <= end2 && end1 >= start2;
  }
  // True when the first interval lies within the second.
  static bool Contains(const AbsTime& start1, const AbsTime& end1, const AbsTime& start2,
                       const AbsTime& end2) noexcept {
    return start1 >= start2 && end1 <= end2;
  }

 private:
  // The value rounded to whole seconds by mode; the shared core of ToTimeT and ToUnits. Sets
  // kStatusInvalidArgument for an unknown mode and kStatusOutOfRange when rounding overflowed the
  // seconds half (its sign changed).
  int64_t RoundToSeconds(int32_t mode, int32_t* status) const noexcept;

  uint64_t fraction_;
  int64_t seconds_;
};

// Writes code into *status unless status is null or already holds a negative code.
inline void SetTimeStatus(int32_t* status, int32_t code) noexcept {
  if (status != nullptr && *status >= 0) *status = code;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

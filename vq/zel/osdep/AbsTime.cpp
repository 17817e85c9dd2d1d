#include "vq/zel/osdep/AbsTime.h"

#include <cstring>

namespace vq {
namespace zel {
namespace osdep {

namespace {

// An unsigned 128-bit number as two 64-bit halves.
struct U128 {
  uint64_t hi;
  uint64_t lo;
};

U128 Raw(const AbsTime& t) noexcept { return {static_cast<uint64_t>(t.GetSeconds()), t.GetFraction()}; }
AbsTime FromRaw(const U128& v) noexcept { return AbsTime(static_cast<int64_t>(v.hi), v.lo); }

U128 Negated(const U128& v) noexcept {
  const uint64_t lo = ~v.lo + 1;
  return {~v.hi + (lo == 0 ? 1 : 0), lo};
}

U128 Magnitude(const AbsTime& t) noexcept { return t.IsNegative() ? Negated(Raw(t)) : Raw(t); }

U128 Increment(const U128& v) noexcept { return {v.hi + (v.lo == UINT64_MAX ? 1 : 0), v.lo + 1}; }

bool Less(const U128& a, const U128& b) noexcept {
  return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

U128 Minus(const U128& a, const U128& b) noexcept {
  return {a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo};
}

// The full 64 x 64 -> 128-bit product from 32-bit limbs.
U128 Multiply64(uint64_t a, uint64_t b) noexcept {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
}

// Adds v into the 256-bit number w (limbs least significant first) at limb i, with carry.
void AddAt(uint64_t w[4], int i, const U128& v) noexcept {
  const uint64_t add[2] = {v.lo, v.hi};
  uint64_t carry = 0;
  for (int k = i; k < 4; ++k) {
    const uint64_t term = k - i < 2 ? add[k - i] : 0;
    const uint64_t s = w[k] + term;
    uint64_t c = s < term ? 1 : 0;
    w[k] = s + carry;
    c += w[k] < carry ? 1 : 0;
    carry = c;
  }
}

// The full 128 x 128 -> 256-bit product, limbs least significant first.
void Multiply128(const U128& a, const U128& b, uint64_t w[4]) noexcept {
  w[0] = w[1] = w[2] = w[3] = 0;
  AddAt(w, 0, Multiply64(a.lo, b.lo));
  AddAt(w, 1, Multiply64(a.lo, b.hi));
  AddAt(w, 1, Multiply64(a.hi, b.lo));
  AddAt(w, 2, Multiply64(a.hi, b.hi));
}

// Shifts the 128-bit value left by one and returns the bit shifted out.
uint64_t ShiftLeftOne(U128& v) noexcept {
  const uint64_t out = v.hi >> 63;
  v.hi = (v.hi << 1) | (v.lo >> 63);
  v.lo <<= 1;
  return out;
}

int LeadingZeros64(uint64_t v) noexcept { return v == 0 ? 64 : __builtin_clzll(v); }

// Long division of the 192-bit number (n.hi, n.lo, 0) = n x 2^64 by d (not zero): the quotient's
// low 128 bits and the 128-bit remainder. Shift and subtract, one quotient bit per step, starting at
// the dividend's top set bit.
void DivideShifted(const U128& n, const U128& d, U128& quotient, U128& remainder) noexcept {
  const uint64_t limbs[3] = {0, n.lo, n.hi};  // least significant first
  U128 q{0, 0}, r{0, 0};
  int top = 2;
  while (top >= 0 && limbs[top] == 0) --top;
  if (top >= 0) {
    for (int bit = top * 64 + 63 - LeadingZeros64(limbs[top]); bit >= 0; --bit) {
      // r = r x 2 + next bit; r < d before the shift, so the 129th bit says r >= d.
      const uint64_t carry = ShiftLeftOne(r);
      r.lo |= (limbs[bit / 64] >> (bit % 64)) & 1u;
      ShiftLeftOne(q);
      if (carry != 0 || !Less(r, d)) {
        r = Minus(r, d);
        q.lo |= 1u;
      }
    }
  }
  quotient = q;
  remainder = r;
}

// t x k for a whole number of units per second k: the value Multiply(t, AbsTime(k, 0)) gives (a
// multiplier without fraction leaves nothing to round), from two 64 x 64-bit products instead of
// the full 128 x 128. fits tells whether the magnitude stays below 2^63 s; it is judged on the
// magnitude because a product that wraps an even number of times keeps its sign.
AbsTime ScaleByWhole(const AbsTime& t, uint64_t k, bool& fits) noexcept {
  const U128 m = Magnitude(t);
  const U128 whole = Multiply64(m.hi, k);
  const U128 part = Multiply64(m.lo, k);
  const uint64_t seconds = whole.lo + part.hi;
  fits = whole.hi == 0 && seconds >= whole.lo && (seconds >> 63) == 0;
  AbsTime result = FromRaw(U128{seconds, part.lo});
  if (t.IsNegative()) result.Negate();
  return result;
}

}  // namespace

AbsTime AbsTime::FromDouble(double seconds) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &seconds, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FFu);
  if (exponent == 0x7FF) return negative ? Minimum() : Maximum();
  // The value's top bit lands at bit exponent - 959 of the 128-bit result; from 2^63 s on it no
  // longer fits below the sign bit.
  if (exponent >= 1086) return negative ? Minimum() : Maximum();
  // The 53-bit mantissa with its leading one, also for zero and subnormals: those shift out to 0.
  const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  AbsTime result(0, mantissa);
  result.ShiftBits(1011 - exponent, false);  // |d| x 2^64, truncated toward zero
  if (negative) result.Negate();
  return result;
}

AbsTime AbsTime::FromDoublePair(double whole, double fraction) noexcept {
  return FromDouble(whole) + FromDouble(fraction);
}

double AbsTime::FractionToDouble() const noexcept {
  const double twoTo32 = 4294967296.0;
  return static_cast<double>(fraction_ >> 32) / twoTo32 +
         static_cast<double>(fraction_ & 0xFFFFFFFFu) / (twoTo32 * twoTo32);
}

int64_t AbsTime::ToSeconds64() const noexcept {
  return seconds_ < 0 && fraction_ != 0 ? seconds_ + 1 : seconds_;
}

int64_t AbsTime::RoundToSeconds(int32_t mode, int32_t* status) const noexcept {
  const bool negative = seconds_ < 0;
  // The integer part toward zero and the magnitude of what lies beyond it. The arithmetic is
  // unsigned so that rounding past INT64_MAX wraps (and is reported) instead of being undefined.
  uint64_t whole = static_cast<uint64_t>(seconds_);
  uint64_t beyond = fraction_;
  if (negative && fraction_ != 0) {
    whole += 1;
    beyond = 0 - fraction_;
  }
  const uint64_t away = negative ? UINT64_MAX : 1;  // one unit away from zero
  const uint64_t half = uint64_t(1) << 63;
  switch (mode) {
    case kRoundNearest:
      if (beyond > half || (beyond == half && (whole & 1u) != 0)) whole += away;
      break;
    case kRoundTowardZero:
      break;
    case kRoundUp:
      if (!negative && beyond != 0) whole += 1;
      break;
    case kRoundDown:
      if (negative && beyond != 0) whole -= 1;
      break;
    default:
      SetTimeStatus(status, kStatusInvalidArgument);
      break;
  }
  const int64_t result = static_cast<int64_t>(whole);
  if ((negative && result > 0) || (!negative && result < 0)) {
    SetTimeStatus(status, kStatusOutOfRange);
  }
  return result;
}

time_t AbsTime::ToTimeT(int32_t mode, int32_t* status) const noexcept {
  const int64_t seconds = RoundToSeconds(mode, status);
  const time_t t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) SetTimeStatus(status, kStatusOutOfRange);
  return t;
}

int64_t AbsTime::ToUnits(int32_t unit, int32_t mode, int32_t* status) const noexcept {
  int64_t perSecond = 0;  // units per second for sub-second units
  int32_t secondsPerUnit = 0;
  switch (unit) {
    case kUnitAttosecond: perSecond = 1000000000000000000; break;
    case kUnitFemtosecond: perSecond = 1000000000000000; break;
    case kUnitPicosecond: perSecond = 1000000000000; break;
    case kUnitNanosecond: perSecond = 1000000000; break;
    case kUnit100Nanoseconds: perSecond = 10000000; break;
    case kUnitMicrosecond: perSecond = 1000000; break;
    case kUnitMillisecond: perSecond = 1000; break;
    case kUnitSecond: break;
    case kUnitMinute: secondsPerUnit = 60; break;
    case kUnitHour: secondsPerUnit = 3600; break;
    case kUnitDay: secondsPerUnit = 86400; break;
    default: SetTimeStatus(status, kStatusInvalidArgument); break;
  }
  AbsTime scaled = *this;
  if (perSecond != 0) {
    bool fits = true;
    scaled = ScaleByWhole(*this, static_cast<uint64_t>(perSecond), fits);
    if (!fits) SetTimeStatus(status, kStatusOutOfRange);
  } else if (secondsPerUnit != 0) {
    scaled = Divide(*this, FromSeconds(secondsPerUnit));
  }
  return scaled.RoundToSeconds(mode, status);
}

int64_t AbsTime::ToMicroseconds() const noexcept {
  return ToUnits(kUnitMicrosecond, kRoundNearest, nullptr);
}

AbsTime& AbsTime::operator+=(const AbsTime& other) noexcept {
  const uint64_t lo = fraction_ + other.fraction_;
  const uint64_t carry = lo < fraction_ ? 1 : 0;
  seconds_ = static_cast<int64_t>(static_cast<uint64_t>(seconds_) +
                                  static_cast<uint64_t>(other.seconds_) + carry);
  fraction_ = lo;
  return *this;
}

AbsTime& AbsTime::operator-=(const AbsTime& other) noexcept {
  const uint64_t borrow = fraction_ < other.fraction_ ? 1 : 0;
  seconds_ = static_cast<int64_t>(static_cast<uint64_t>(seconds_) -
                                  static_cast<uint64_t>(other.seconds_) - borrow);
  fraction_ -= other.fraction_;
  return *this;
}

void AbsTime::Negate() noexcept { *this = FromRaw(Negated(Raw(*this))); }

AbsTime AbsTime::Multiply(const AbsTime& a, const AbsTime& b) noexcept {
  uint64_t w[4];
  Multiply128(Magnitude(a), Magnitude(b), w);
  U128 product{w[2], w[1]};  // bits 64 to 191
  if ((w[0] >> 63) != 0) product = Increment(product);
  AbsTime result = FromRaw(product);
  if (a.IsNegative() != b.IsNegative()) result.Negate();
  return result;
}

AbsTime AbsTime::MultiplyUnsigned(const AbsTime& a, const AbsTime& b) noexcept {
  uint64_t w[4];
  Multiply128(Raw(a), Raw(b), w);
  return FromRaw(U128{w[1], w[0]});
}

AbsTime AbsTime::Divide(const AbsTime& a, const AbsTime& b, AbsTime* remainder) noexcept {
  const U128 d = Magnitude(b);
  U128 q{0, 0}, r{0, 0};
  if (d.hi != 0 || d.lo != 0) DivideShifted(Magnitude(a), d, q, r);
  AbsTime quotient = FromRaw(q);
  if (a.IsNegative() != b.IsNegative()) quotient.Negate();
  if (remainder != nullptr) {
    // r x 2^-128 s is what is left; in units of 2^-64 s that is r's high half.
    *remainder = AbsTime(0, r.hi);
    if (a.IsNegative()) remainder->Negate();
  }
  return quotient;
}

void AbsTime::ShiftBits(int32_t n, bool signFill) noexcept {
  const uint64_t fill = signFill && seconds_ < 0 ? UINT64_MAX : 0;
  uint64_t hi = static_cast<uint64_t>(seconds_), lo = fraction_;
  if (n > 0) {
    if (n >= 128) {
      hi = lo = fill;
    } else if (n >= 64) {
      lo = n == 64 ? hi : (hi >> (n - 64)) | (fill << (128 - n));
      hi = fill;
    } else {
      lo = (lo >> n) | (hi << (64 - n));
      hi = (hi >> n) | (fill << (64 - n));
    }
  } else if (n < 0) {
    const int64_t m = -static_cast<int64_t>(n);
    if (m >= 128) {
      hi = lo = 0;
    } else if (m >= 64) {
      hi = lo << (m - 64);
      lo = 0;
    } else {
      hi = (hi << m) | (lo >> (64 - m));
      lo <<= m;
    }
  }
  seconds_ = static_cast<int64_t>(hi);
  fraction_ = lo;
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

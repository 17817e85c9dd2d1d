// Fuzzes AbsTime::ToUnits on random values, unit codes and rounding modes: no undefined behaviour
// (the fuzz build traps on it), a status that is already negative is never overwritten, a fresh
// status is 0, -50003 or -50175, and sub-second units count as the full 64.64 product does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "discovery/winzel/FileTimeClock.h"

namespace {

using vq::zel::osdep::win::AbsTime;

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
T Take(const uint8_t*& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

int64_t PerSecond(int32_t unit) {
  switch (unit) {
    case AbsTime::kUnitAttosecond: return 1000000000000000000;
    case AbsTime::kUnitFemtosecond: return 1000000000000000;
    case AbsTime::kUnitPicosecond: return 1000000000000;
    case AbsTime::kUnitNanosecond: return 1000000000;
    case AbsTime::kUnit100Nanoseconds: return 10000000;
    case AbsTime::kUnitMicrosecond: return 1000000;
    case AbsTime::kUnitMillisecond: return 1000;
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 24) return 0;
  const uint8_t* p = data;
  const AbsTime t(Take<int64_t>(p), Take<uint64_t>(p));
  const uint8_t unitPick = Take<uint8_t>(p);
  const uint8_t modePick = Take<uint8_t>(p);
  const int32_t previous = Take<int32_t>(p);
  // Mostly the listed codes and modes, sometimes their neighbours.
  const int32_t unit = AbsTime::kUnitAttosecond - 2 + unitPick % 30;
  const int32_t mode = static_cast<int32_t>(modePick % 7) - 1;

  int32_t status = 0;
  const int64_t count = t.ToUnits(unit, mode, &status);
  Check(status == 0 || status == AbsTime::kStatusInvalidArgument ||
        status == AbsTime::kStatusOutOfRange);
  int32_t kept = previous < 0 ? previous : -1;
  Check(t.ToUnits(unit, mode, &kept) == count);
  Check(kept == (previous < 0 ? previous : -1));
  Check(t.ToUnits(unit, mode, nullptr) == count);

  const int64_t perSecond = PerSecond(unit);
  if (perSecond != 0) {
    const AbsTime product = AbsTime::Multiply(t, AbsTime(perSecond, 0));
    Check(product.ToUnits(AbsTime::kUnitSecond, mode, nullptr) == count);
  }
  (void)t.ToMicroseconds();
  return 0;
}

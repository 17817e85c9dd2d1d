// The clock every part of the link reads: monotonic seconds as a double (GetMonotonicSeconds in the
// product; tests hand the link a clock of their own, and the link hands it to each part that reads
// time). The same type as the shared station parts' clock.
#pragma once

#include "netcomm/decoders/StationClock.h"

namespace nLink {

using Clock = nStation::Clock;

}  // namespace nLink

// The clock every part of the link reads: monotonic seconds as a double (GetMonotonicSeconds in the
// product; tests hand the link a clock of their own, and the link hands it to each part that reads
// time).
#pragma once

namespace nLink {

using Clock = double (*)();

}  // namespace nLink

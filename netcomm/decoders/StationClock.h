// The clock the driver-station link reads: monotonic seconds as a double. Each link object hands its
// own to the shared parts (the daemon's GetMonotonicSeconds, the desktop's GetDesktopSeconds; tests
// a clock of their own).
#pragma once

namespace nStation {

using Clock = double (*)();

}  // namespace nStation

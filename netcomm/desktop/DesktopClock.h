// The desktop library's clock: every time of the desktop link (the link-loss timer, message stamps,
// the usage-report schedule, the uptime warning) is a value of GetDesktopSeconds.
#pragma once

// The system's 64-bit millisecond tick count (GetTickCount64: time since boot, unaffected by setting
// the wall clock) as seconds. A 32-bit count would wrap after 49.7 days, after which a lost link is
// no longer noticed and the uptime warning is wrong.
double GetDesktopSeconds();

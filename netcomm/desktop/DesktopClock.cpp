/*
 * Turns the system's millisecond ticks into fractional seconds: 1500 becomes 1.5.
 */
#include "netcomm/desktop/DesktopClock.h"

#include "winapi_threads.h"

double GetDesktopSeconds() { return static_cast<double>(GetTickCount64()) / 1000.0; }

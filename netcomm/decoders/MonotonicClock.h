// The daemon's clock: every time stamp of the link and the decoders (message stamps, event times, the
// link-loss timer, usage-report due times) is a value of GetMonotonicSeconds.
#pragma once

// Where a component reads the time: GetMonotonicSeconds in the product, a test's own clock in tests.
using MonotonicClock = double (*)();

// The monotonic clock (CLOCK_MONOTONIC: time since boot, unaffected by setting the wall clock) as
// seconds plus nanoseconds * 1e-9. Never fails on Linux; a failing clock read gives 0.
double GetMonotonicSeconds();

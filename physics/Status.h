// Status codes of the physics library and the library-wide ODE error status.
//
// Every export returns an int32 status. On success it returns the current gODEStatus (0, or
// kOdeError while an ODE message since the last InitODE is pending), never a literal 0; the
// library's own argument errors are the other codes below.
#pragma once

#include <atomic>
#include <cstdint>

namespace fbode {

constexpr int32_t kOk = 0;
constexpr int32_t kOdeError = -310169;      // ODE reported an error or debug message
constexpr int32_t kNullArgument = -310170;  // zero or unknown handle, null pointer, handle without block
constexpr int32_t kShortArray = -310171;    // input array shorter than the call needs
constexpr int32_t kNotSquare = -310172;     // friction table not square
constexpr int32_t kParamRefused = -310173;  // joint refused a parameter number
constexpr int32_t kBadGain = -310174;       // motor-controller gain or loop rate refused

// 0 at load, kOdeError from the first ODE message until the next InitODE.
extern std::atomic<int32_t> gODEStatus;

inline int32_t OdeStatus() { return gODEStatus.load(std::memory_order_relaxed); }

}  // namespace fbode

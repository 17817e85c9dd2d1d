// The recorded source line and file of every throw site of the support library.
//
// Logs and peers see these fixed pairs, which do not follow this tree's own line numbers, so each
// check throws through vq::zel::exception::Throw with its constant from here. Sections by source;
// add a new check's constant to its source's section.
#pragma once

#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace sites {

using exception::ThrowSite;

// ---- ./vq/zel/SafeInteger (header) ----
constexpr ThrowSite kSafeIntegerAdd{125, "./vq/zel/SafeInteger"};
constexpr ThrowSite kSafeIntegerMultiply{163, "./vq/zel/SafeInteger"};
constexpr ThrowSite kSafeIntegerToSigned{194, "./vq/zel/SafeInteger"};

// ---- vq/zel/osdep/Mutex ----
// The mutex checks are this tree's own: a failed lock or mutex creation is reported instead of
// ignored.
constexpr ThrowSite kMutexCreate{58, "vq/zel/osdep/Mutex"};
constexpr ThrowSite kMutexRecursionLimit{81, "vq/zel/osdep/Mutex"};
constexpr ThrowSite kMutexLock{86, "vq/zel/osdep/Mutex"};
constexpr ThrowSite kMutexTryLock{104, "vq/zel/osdep/Mutex"};

// ---- vq/zel/osdep/TickCounter ----
// This tree's own check: a unit of 0 would divide by zero.
constexpr ThrowSite kTickCounterZeroUnit{52, "vq/zel/osdep/TickCounter"};

// ---- vq/zel/osdep/Event ----
// This tree's own check: the event's mutex or condition variable could not be created.
constexpr ThrowSite kEventCreate{32, "vq/zel/osdep/Event"};

}  // namespace sites
}  // namespace zel
}  // namespace vq

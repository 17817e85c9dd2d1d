// Field upgrade and mode switching. An adapter runs its application or its bootloader; erasing and
// writing sectors are bootloader services. A mode change makes the adapter leave the USB bus and
// come back under the same serial number with the other status letter.
#pragma once

#include <cstdint>
#include <string>

#include "AdapterLink.h"
#include "DeviceEnvironment.h"
#include "DeviceList.h"

namespace nFctl {

class PkfImage;

// The product id the flash action accepts.
constexpr uint32_t kFerrolinkProduct = 27;

// Asks for the mode (run application or enter bootloader; a failure returns its code), waits 800 ms,
// then up to 25 times refreshes the list and reopens the link until the record's status begins with
// 'A' (application) or 'B', waiting 100 ms after each try. When it never did and a reopen failed:
// -108 (application) or -103. Otherwise up to 50 mode-status requests, 100 ms apart, until one
// succeeds (with bit 0 of its first byte set for the application); none: -108 or -103. 0 leaves the
// link open on the adapter in its new mode. Every wait goes through sleep.
int32_t SwitchDeviceMode(DeviceList& list, AdapterLink& link, bool toApplication,
                         const SleepFunction& sleep = SleepWholeMilliseconds);

// The sectors' erase count: the highest address + 1. -203 when a sector header is bad, a sector's
// address has bit 31 set, or the count exceeds 0xFFFF; nothing is erased then.
int32_t CheckPkfSectors(PkfImage& image, uint32_t& eraseCount);

// Flashes the PKF file at path into the selected adapter, reporting each step through the
// StatusReporter (printed when verbose) and holding its operation lock throughout:
//   "Opening PKF..." (-206 unreadable), "Checking PKF..." (the parse code), "Checking Device..."
//   (sector check -203, refresh -1, open -102, switch to the bootloader when the application runs),
//   "Erasing...", "Flashing...  p%" per sector (a refused write: -203), "Validating..." (not valid:
//   -107), "Running Application..." (the switch's result).
// The link is closed and the file freed whatever the outcome; the adapter stays in the mode it
// reached. A null selector throws std::logic_error.
int32_t FieldUpgrade(const char* selector, const std::string& pkfPath, bool verbose,
                     const DeviceEnvironment& environment = DefaultDeviceEnvironment());

}  // namespace nFctl

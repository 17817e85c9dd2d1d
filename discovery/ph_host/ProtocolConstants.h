// The fixed values of the device-configuration protocol that its packet layouts do not spell out.
//
// A device checks the same values: the marker texts tell it that a request sets its MAC address or
// serial number, and the fold values turn a password into the two words that Lock, Unlock, Reset and
// ShutDown carry. Every such value of the project is set here and nowhere else. The fold values are
// only the default of a setting (FoldKey in PasswordFold.h): a program whose devices use other values
// gives those instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ph_host {
namespace constants {

// Marker of a set-MAC request, in both generations.
inline constexpr char kMacMarker[] = "vq.ph.set.mac.address.01";
inline constexpr size_t kMacMarkerLength = 24;

// Marker of a set-serial request: version 2 has room for the longer one.
inline constexpr char kSerialMarkerV2[] = "vq.ph.set.serial.number.02";
inline constexpr size_t kSerialMarkerV2Length = 26;
inline constexpr char kSerialMarkerV1[] = "vq.ph.set.serial";
inline constexpr size_t kSerialMarkerV1Length = 16;

// Password fold defaults: the marker put ahead of the password, the seed both words start from and
// the prefix of the folded text.
inline constexpr char kFoldMarker[] = "vqph:";
inline constexpr size_t kFoldMarkerLength = 5;
inline constexpr uint32_t kFoldSeed = 0x3A5C96E1u;
inline constexpr char kFoldPrefix[] = "VQPHFOLD";
inline constexpr size_t kFoldPrefixLength = 8;

static_assert(sizeof kMacMarker - 1 == kMacMarkerLength, "set-MAC marker width");
static_assert(sizeof kSerialMarkerV2 - 1 == kSerialMarkerV2Length, "version-2 serial marker width");
static_assert(sizeof kSerialMarkerV1 - 1 == kSerialMarkerV1Length, "version-1 serial marker width");
static_assert(sizeof kFoldMarker - 1 == kFoldMarkerLength, "fold marker width");
static_assert(sizeof kFoldPrefix - 1 == kFoldPrefixLength, "fold prefix width");

}  // namespace constants
}  // namespace ph_host

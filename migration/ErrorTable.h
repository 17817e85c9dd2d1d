// The status that the migration tool's file operations report for an operating-system error.
#pragma once

#include <cstdint>

namespace vq {
namespace migration {

constexpr int32_t kStatusAccessDenied = static_cast<int32_t>(0x80070005u);   // EPERM, EACCES
constexpr int32_t kStatusInterrupted = static_cast<int32_t>(0x800407E3u);    // EINTR
constexpr int32_t kStatusOutOfMemory = static_cast<int32_t>(0x8007000Eu);    // ENOMEM
constexpr int32_t kStatusNotADirectory = static_cast<int32_t>(0x800407FFu);  // ENOTDIR
constexpr int32_t kStatusInvalidArgument = static_cast<int32_t>(0x80070057u);  // EINVAL
constexpr int32_t kStatusFailure = static_cast<int32_t>(0x80004005u);        // everything else

// The status for an errno value: the rows above, 0x80004005 for any other number (0 included).
int32_t StatusFromOSError(int error) noexcept;

}  // namespace migration
}  // namespace vq

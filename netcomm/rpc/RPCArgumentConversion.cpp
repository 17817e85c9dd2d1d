/*
 * Narrows a number or cuts a length so that the result is defined for every input.
 */
#include "netcomm/rpc/RPCArgumentConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nRPCArguments {

float NarrowToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  // NaN fails both comparisons above and is converted here.
  return static_cast<float>(value);
}

int32_t ReceivedLength(int32_t announced, const std::string& bytes) {
  if (announced <= 0) return 0;
  // Positive here, so the unsigned cast keeps the value: 10 announced with 4 bytes received gives
  // 4.
  return static_cast<int32_t>(std::min<size_t>(static_cast<uint32_t>(announced), bytes.size()));
}

}  // namespace nRPCArguments

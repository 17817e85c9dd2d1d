// Helpers for tests that use the driver the way user space does: through the simulated layer's
// client API, with argument blocks laid out as the controller's ioctl ABI has them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "VqhoskSim.h"
#include "vqembcanzynqk/ModuleEntry.h"

namespace vqembcan_test {

constexpr uint32_t kGeneralAttribute = 0x00203501;
constexpr uint32_t kMemoryMapAttribute = 0x00203502;
constexpr uint32_t kUntouched = 0xDEADBEEF;

inline int LoadDriver() { return vqhosk_sim::LoadModule({init_module, cleanup_module}); }

// The port's interface handle, found by its "portID" property as user space finds it.
inline nVQHOSK_tInterfaceHandle PortInterface(uint32_t port) {
  for (const auto& p : vqhosk_sim::Properties()) {
    if (p.name == "portID" && p.value.size() == 4 && std::memcmp(p.value.data(), &port, 4) == 0) {
      return reinterpret_cast<nVQHOSK_tInterfaceHandle>(p.owner);
    }
  }
  return nullptr;
}

inline void PutLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t GetLE32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}
inline uint64_t GetLE64(const std::vector<uint8_t>& bytes, size_t offset) {
  return GetLE32(bytes, offset) | static_cast<uint64_t>(GetLE32(bytes, offset + 4)) << 32;
}

// One ioctl with its input, output buffer and argument block in the simulated user space.
struct IoctlCall {
  std::vector<uint8_t> input;
  uint32_t outSize = 0;
  // Sizes as the block carries them; UINT32_MAX takes the real buffer's size.
  uint32_t inSizeField = UINT32_MAX;
  uint32_t outSizeField = UINT32_MAX;
  uint64_t inAddressHigh = 0;   // OR-ed into the block's input address
  bool badInput = false;        // the input address points nowhere
  bool badOutput = false;

  int32_t result = 0;
  std::vector<uint8_t> output;
  uint32_t bytesReturned = 0;

  int32_t Run(int fd, uint32_t code) {
    uint32_t in = vqhosk_sim::UserAlloc(static_cast<uint32_t>(input.size()));
    uint32_t out = vqhosk_sim::UserAlloc(outSize);
    uint32_t block = vqhosk_sim::UserAlloc(32);
    if (!input.empty()) vqhosk_sim::UserWrite(in, input.data(), static_cast<uint32_t>(input.size()));
    std::vector<uint8_t> fill(outSize, 0xAA);
    if (outSize != 0) vqhosk_sim::UserWrite(out, fill.data(), outSize);
    std::vector<uint8_t> args(32, 0);
    uint64_t inAddress = (badInput ? 0x1000u : in) | inAddressHigh;
    PutLE32(args, 0, static_cast<uint32_t>(inAddress));
    PutLE32(args, 4, static_cast<uint32_t>(inAddress >> 32));
    PutLE32(args, 8, badOutput ? 0x1000u : out);
    PutLE32(args, 16, inSizeField != UINT32_MAX ? inSizeField : static_cast<uint32_t>(input.size()));
    PutLE32(args, 20, outSizeField != UINT32_MAX ? outSizeField : outSize);
    PutLE32(args, 24, kUntouched);
    vqhosk_sim::UserWrite(block, args.data(), 32);
    result = vqhosk_sim::Ioctl(fd, code, block);
    output.assign(outSize, 0);
    if (outSize != 0) vqhosk_sim::UserRead(out, output.data(), outSize);
    vqhosk_sim::UserRead(block, args.data(), 32);
    bytesReturned = GetLE32(args, 24);
    vqhosk_sim::UserFree(in);
    vqhosk_sim::UserFree(out);
    vqhosk_sim::UserFree(block);
    return result;
  }
};

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  size_t offset = 0;
  for (uint32_t w : words) {
    PutLE32(bytes, offset, w);
    offset += 4;
  }
  return bytes;
}

}  // namespace vqembcan_test

// Drives the CAN driver's ioctl path with arbitrary argument blocks, buffer sizes, addresses and
// codes, through the simulated layer. Every user copy is checked against the simulated buffers (and
// by ASan); every result must come from the driver's code tables or be the layer's own copy fault.
//
// Input: [0] port (bit 0) and code choice (bits 1-2: general, memory map, unknown, from bytes 4-7);
// [1] input buffer size % 64; [2] output buffer size % 64; [3] flags (bit 0: the block's input address
// points into the input buffer, bit 1: the output address into the output buffer, bit 2: the block
// itself lies outside user space); [4..7] a code; [8..39] the argument block; then the input bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VqhoskSim.h"
#include "vqembcanzynqk/ModuleEntry.h"

namespace {

int gHandles[2] = {-1, -1};

bool FromTables(int32_t result) {
  static const int32_t kResults[] = {0,      -51352, -51353, -51256, -51150, -51009, -51101,
                                     -51550, -51202, -51104, -51000, -51152, -51409, -51300,
                                     -51405, -51401, -51106, -51001};
  for (int32_t r : kResults) {
    if (r == result) return true;
  }
  return false;
}

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vqhosk_sim::Reset();
  if (vqhosk_sim::LoadModule({init_module, cleanup_module}) != 0) std::abort();
  auto interfaces = vqhosk_sim::Interfaces();
  for (int port = 0; port < 2; ++port) {
    if (vqhosk_sim::Open(interfaces.at(port).handle, &gHandles[port]) != 0) std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 40) return 0;
  const uint32_t codes[] = {0x00203501, 0x00203502, 0x00203503, LE32(data + 4)};
  const int fd = gHandles[data[0] & 1];
  const uint32_t code = codes[(data[0] >> 1) & 3];
  const uint32_t inSize = data[1] % 64;
  const uint32_t outSize = data[2] % 64;
  const uint8_t flags = data[3];

  uint32_t in = vqhosk_sim::UserAlloc(inSize);
  uint32_t out = vqhosk_sim::UserAlloc(outSize);
  uint32_t block = vqhosk_sim::UserAlloc(32);
  if (in == 0 || out == 0 || block == 0) std::abort();  // the simulated user space ran out
  std::vector<uint8_t> input(inSize + 1, 0);
  std::memcpy(input.data(), data + 40, std::min<size_t>(inSize, size - 40));
  vqhosk_sim::UserWrite(in, input.data(), inSize);

  uint8_t args[32];
  std::memcpy(args, data + 8, 32);
  if (flags & 1) PutLE32(args, in + args[0] % (inSize + 1));
  if (flags & 2) PutLE32(args + 8, out + args[8] % (outSize + 1));
  const uint32_t untouched = LE32(args + 24);
  vqhosk_sim::UserWrite(block, args, 32);

  vqhosk_sim::SetCopyFaultCode(-51009);
  int32_t result = vqhosk_sim::Ioctl(fd, code, (flags & 4) ? 0x100u : block);
  if (!FromTables(result)) std::abort();

  uint8_t after[32];
  vqhosk_sim::UserRead(block, after, 32);
  uint32_t returned = LE32(after + 24);
  if (returned != untouched && returned != 12 && returned != 24) std::abort();
  if (result == 0 && code != 0x00203501 && code != 0x00203502) std::abort();

  vqhosk_sim::UserFree(in);
  vqhosk_sim::UserFree(out);
  vqhosk_sim::UserFree(block);
  if (!vqhosk_sim::Errors().empty()) std::abort();
  return 0;
}

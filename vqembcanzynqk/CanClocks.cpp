/*
 * Programs both CAN clocks in one pass over a temporary mapping of the control block; nothing is
 * kept between calls, and the lock check must precede the register writes because a locked block
 * ignores them.
 */
#include "vqembcanzynqk/CanClocks.h"

namespace nVQEMBCANZYNQK000 {

using namespace nVQTESSAS100;

namespace {

u32 readRegister(u8* block, u32 offset) { return nVQHOSK100_memoryRead32(block + offset); }
void writeRegister(u8* block, u32 offset, u32 value) {
  nVQHOSK100_memoryWrite32(block + offset, value);
}

}  // namespace

void InitializeCanClocks(tStatus& status) {
  if (status.isFatal()) return;
  auto* block =
      static_cast<u8*>(nVQHOSK100_mapPhysicalToKernel(kControlBlockPhysical, kControlBlockLength));
  if (block == nullptr) {
    status.set(kStatusMemoryFull);
    return;
  }
  if (readRegister(block, kLockStatusRegister) == 1) {
    writeRegister(block, kUnlockRegister, kUnlockKey);
  }
  const u32 can0Clock = 1u << 16;
  const u32 can1Clock = 1u << 17;
  // Read-modify-write, since the other bits of this register gate the clocks of unrelated
  // peripherals.
  writeRegister(block, kPeripheralClockRegister,
                readRegister(block, kPeripheralClockRegister) | can0Clock | can1Clock);
  // Both reference clocks off first, then on with the new source and divisors.
  const u32 v = readRegister(block, kCanReferenceClockRegister);
  writeRegister(block, kCanReferenceClockRegister, v & ~3u);
  // The mask clears bits 0-1, 4-5, 8-13 and 20-25 and keeps the rest. In 0x00501903, 0x19 at bit 8
  // is divisor 25, 5 at bit 20 is divisor 5, and the low 3 turns both clocks on.
  writeRegister(block, kCanReferenceClockRegister, (v & 0xFC0FC0CCu) | 0x00501903u);
  nVQHOSK100_unmapPhysicalFromKernel(block, kControlBlockLength);
}

void TeardownCanClocks() {}

}  // namespace nVQEMBCANZYNQK000

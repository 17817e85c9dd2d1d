/*
 * Wraps an ioctl's user addresses and sizes in two buffer objects that live for the duration of
 * the call, and returns the byte count from the device's ioctl unchanged.
 */
#include "vqembcanzynqk/vqtessa/tDeviceInterface.h"

#include "vqembcanzynqk/vqtessa/tDeviceCore.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

u32 tDeviceInterface::decodeIOControl(const tEventDescriptor& descriptor, u32 code,
                                      nVQHOSK_tUserAddress in, u32 inSize,
                                      nVQHOSK_tUserAddress out, u32 outSize, tStatus& status) {
  tUserBuffer inBuffer(in, inSize);
  tUserBuffer outBuffer(out, outSize);
  return device_->ioctl(descriptor, code, inBuffer, outBuffer, status);
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

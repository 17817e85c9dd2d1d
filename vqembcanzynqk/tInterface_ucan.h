// The "vqembcan_ucan" device interface: the generated interface class and the template that binds it
// to a device and session type and unmarshals the two attribute requests.
//
// ioctl argument blocks and both requests' buffers are little-endian byte layouts:
//   0x00203501 getGeneralAttribute:   in  4 bytes  i32 status in
//                                     out 12 bytes u32 port, u32 reference clock, i32 status
//   0x00203502 getMemoryMapAttribute: in  8 bytes  u32 attribute, i32 status in
//                                     out 24 bytes u64 size, u64 address, i32 status, 4 bytes 0
// A failure of the device operation travels in the output's status field, and the request still
// returns its output size; only wrong sizes (-52005), copy faults and unknown codes fail the request.
#pragma once

#include "vqembcanzynqk/vqtessa/tDeviceInterface.h"
#include "vqembcanzynqk/vqtessa/tUserBuffer.h"

namespace nVQEMBCANZYNQK000 {

class tInterface_ucan : public nVQTESSA000::tDeviceInterface {
 public:
  enum : u32 { kGetGeneralAttribute = 0x00203501, kGetMemoryMapAttribute = 0x00203502 };

  tInterface_ucan(nVQTESSA000::tDeviceCore* device, nVQTESSA000::tPropertyList properties,
                  const char* name)
      : tDeviceInterface(device, properties, name) {}
  ~tInterface_ucan() override {}
};

template <typename tDeviceImpl, typename tSessionImpl>
class tInterfaceTemplate_ucan : public tInterface_ucan {
 public:
  tInterfaceTemplate_ucan(tDeviceImpl* device, nVQTESSA000::tPropertyList properties,
                          const char* name)
      : tInterface_ucan(device, properties, name) {}
  ~tInterfaceTemplate_ucan() override {}

  u32 decodeIOControl(const nVQTESSA000::tEventDescriptor& descriptor, u32 code,
                      nVQHOSK_tUserAddress in, u32 inSize, nVQHOSK_tUserAddress out, u32 outSize,
                      nVQTESSAS100::tStatus& status) override {
    switch (code) {
      case kGetGeneralAttribute:
        return unmarshall_getGeneralAttribute(descriptor, in, inSize, out, outSize, status);
      case kGetMemoryMapAttribute:
        return unmarshall_getMemoryMapAttribute(descriptor, in, inSize, out, outSize, status);
      default:
        return tInterface_ucan::decodeIOControl(descriptor, code, in, inSize, out, outSize, status);
    }
  }

  u32 unmarshall_getGeneralAttribute(const nVQTESSA000::tEventDescriptor& descriptor,
                                     nVQHOSK_tUserAddress in, u32 inSize,
                                     nVQHOSK_tUserAddress out, u32 outSize,
                                     nVQTESSAS100::tStatus& status) {
    u8 input[4];
    if (!readInput(in, inSize, out, outSize, input, sizeof input, 12, status)) return 0;
    u8 output[12] = {};
    nVQTESSAS100::tStatus call;
    call.set(static_cast<i32>(readLE32(input)));
    u32 port = 0;
    u32 clock = 0;
    device()->getGeneralAttribute(descriptor, &port, &clock, call);
    writeLE32(output, port);
    writeLE32(output + 4, clock);
    writeLE32(output + 8, static_cast<u32>(call.getCode()));
    writeOutput(out, output, sizeof output, status);
    return sizeof output;
  }

  u32 unmarshall_getMemoryMapAttribute(const nVQTESSA000::tEventDescriptor& descriptor,
                                       nVQHOSK_tUserAddress in, u32 inSize,
                                       nVQHOSK_tUserAddress out, u32 outSize,
                                       nVQTESSAS100::tStatus& status) {
    u8 input[8];
    if (!readInput(in, inSize, out, outSize, input, sizeof input, 24, status)) return 0;
    u8 output[24] = {};
    nVQTESSAS100::tStatus call;
    call.set(static_cast<i32>(readLE32(input + 4)));
    u64 size = 0;
    u64 address = 0;
    device()->getMemoryMapAttribute(descriptor, readLE32(input), &size, &address, call);
    writeLE64(output, size);
    writeLE64(output + 8, address);
    writeLE32(output + 16, static_cast<u32>(call.getCode()));
    writeOutput(out, output, sizeof output, status);
    return sizeof output;
  }

 private:
  tDeviceImpl* device() const { return static_cast<tDeviceImpl*>(getDevice()); }

  // Checks both sizes (-52005) and copies the input in (a fault sets the layer's code through the
  // table).
  static bool readInput(nVQHOSK_tUserAddress in, u32 inSize, nVQHOSK_tUserAddress, u32 outSize,
                        u8* input, u32 expectedIn, u32 expectedOut, nVQTESSAS100::tStatus& status) {
    if (inSize != expectedIn || outSize != expectedOut) {
      status.set(nVQTESSAS100::kStatusBadArgument);
      return false;
    }
    nVQTESSA000::tUserBuffer(in, inSize).copyIn(0, input, inSize, status);
    return status.isNotFatal();
  }

  // A fault writing the output is reported as -52005 whatever the layer said.
  static void writeOutput(nVQHOSK_tUserAddress out, const u8* output, u32 size,
                          nVQTESSAS100::tStatus& status) {
    nVQTESSAS100::tStatus copy;
    nVQTESSA000::tUserBuffer(out, size).copyOut(0, output, size, copy);
    if (copy.isFatal()) status.set(nVQTESSAS100::kStatusBadArgument);
  }
};

}  // namespace nVQEMBCANZYNQK000

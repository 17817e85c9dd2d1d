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
    return unmarshall<4, 12>(in, inSize, out, outSize, status, [&](const u8* input, u8* output) {
      nVQTESSAS100::tStatus call;
      call.set(static_cast<i32>(readLE32(input)));
      u32 port = 0;
      u32 clock = 0;
      device()->getGeneralAttribute(descriptor, &port, &clock, call);
      writeLE32(output, port);
      writeLE32(output + 4, clock);
      writeLE32(output + 8, static_cast<u32>(call.getCode()));
    });
  }

  u32 unmarshall_getMemoryMapAttribute(const nVQTESSA000::tEventDescriptor& descriptor,
                                       nVQHOSK_tUserAddress in, u32 inSize,
                                       nVQHOSK_tUserAddress out, u32 outSize,
                                       nVQTESSAS100::tStatus& status) {
    return unmarshall<8, 24>(in, inSize, out, outSize, status, [&](const u8* input, u8* output) {
      nVQTESSAS100::tStatus call;
      call.set(static_cast<i32>(readLE32(input + 4)));
      u64 size = 0;
      u64 address = 0;
      device()->getMemoryMapAttribute(descriptor, readLE32(input), &size, &address, call);
      writeLE64(output, size);
      writeLE64(output + 8, address);
      writeLE32(output + 16, static_cast<u32>(call.getCode()));
    });
  }

 private:
  tDeviceImpl* device() const { return static_cast<tDeviceImpl*>(getDevice()); }

  // The request skeleton: both sizes must match (-52005, nothing returned); the input is copied
  // in (a fault sets the layer's code through the table); `call` fills the zeroed output from it;
  // a fault writing the output is -52005 whatever the layer said, and the size is returned anyway.
  template <u32 kIn, u32 kOut, typename Call>
  static u32 unmarshall(nVQHOSK_tUserAddress in, u32 inSize, nVQHOSK_tUserAddress out, u32 outSize,
                        nVQTESSAS100::tStatus& status, Call call) {
    if (inSize != kIn || outSize != kOut) {
      status.set(nVQTESSAS100::kStatusBadArgument);
      return 0;
    }
    u8 input[kIn];
    nVQTESSA000::tUserBuffer(in, kIn).copyIn(0, input, kIn, status);
    if (status.isFatal()) return 0;
    u8 output[kOut] = {};
    call(input, output);
    nVQTESSAS100::tStatus copy;
    nVQTESSA000::tUserBuffer(out, kOut).copyOut(0, output, kOut, copy);
    if (copy.isFatal()) status.set(nVQTESSAS100::kStatusBadArgument);
    return kOut;
  }
};

}  // namespace nVQEMBCANZYNQK000

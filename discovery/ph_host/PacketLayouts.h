// The two generations of the device-configuration packet: offsets, sizes and the byte-order
// conversion between host and wire order.
//
// Version 1 is 78 bytes ("CF" ... "VQ"); version 2 is 184 bytes ("ED", protocol version 2, ... "VQ").
// Offsets are in bytes from the start of the packet. A request is built in host order (PacketBytes.h)
// and converted in place just before it is sent; a reply is converted in place as it arrives. The
// conversion is its own inverse, so one function serves both directions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ph_host {

// What the two generations share, at their own offsets. Bits 0 and 1 of the flags lie in the byte at
// `flags` in both (version 2's flags are a 16-bit field whose low byte comes first in host order).
struct PacketLayout {
  uint32_t size;
  uint8_t magic0;
  uint8_t magic1;
  size_t flags;
  size_t version;       // 16 bits: major * 256 + minor
  size_t serialNumber;  // 32 bits
  size_t macAddress;    // 6 bytes in transmission order
  size_t addressWords;  // six 32-bit words
  void (*convertByteOrder)(uint8_t* packet);
};

namespace v1 {

inline constexpr uint32_t kPacketSize = 78;
inline constexpr size_t kCommand = 2;
inline constexpr size_t kFlags = 3;
inline constexpr size_t kDeviceType = 4;
inline constexpr size_t kVersion = 6;
inline constexpr size_t kSerialNumber = 8;
inline constexpr size_t kMacAddress = 12;
inline constexpr size_t kName = 20;
inline constexpr size_t kNameWidth = 32;
inline constexpr size_t kAddressWords = 52;
inline constexpr size_t kTrailer = 76;

// The acknowledge code 8 travels as 2 in version 1.
inline constexpr uint8_t kAcknowledgeOnWire = 2;
// Lock and Unlock: their password words in address words 0 to 3 travel in host order.
inline constexpr uint8_t kLock = 5;
inline constexpr uint8_t kUnlock = 6;
// Device type that reads as product id 0x700F; every other reads as 0xE000.
inline constexpr uint16_t kDeviceType700F = 2;

// Host to wire or back: address words 0 to 3 unless the command byte in the packet is 5 or 6,
// words 4 and 5 always. Device type, version and serial number are never converted: they travel
// little-endian.
void ConvertByteOrder(uint8_t* packet);

}  // namespace v1

namespace v2 {

inline constexpr uint32_t kPacketSize = 184;
inline constexpr size_t kCommand = 2;
inline constexpr size_t kFlags = 3;  // 16 bits, not aligned
inline constexpr size_t kProtocolVersion = 5;
inline constexpr size_t kProductId = 6;
inline constexpr size_t kVersion = 8;
inline constexpr size_t kSerialNumber = 10;
inline constexpr size_t kMacAddress = 14;
inline constexpr size_t kArea = 28;  // 128 bytes, read in the views below
inline constexpr size_t kAreaSize = 128;
inline constexpr size_t kModelName = 28;
inline constexpr size_t kSecondText = 60;
inline constexpr size_t kTextWidth = 32;  // model name and second text
inline constexpr size_t kName = 92;       // also the reply text, the word array and the time fields
inline constexpr size_t kNameWidth = 64;
inline constexpr size_t kShortTextWidth = 64;
inline constexpr size_t kLongTextLast = 155;  // always 0, so the long text has at most 127 characters
inline constexpr size_t kAreaWordCount = 16;
inline constexpr size_t kAreaTag = 156;
inline constexpr size_t kAddressWords = 158;
inline constexpr size_t kStatusWord = 174;  // address word 4
inline constexpr size_t kParamWord = 178;   // address word 5
inline constexpr size_t kTrailer = 182;

inline constexpr uint8_t kProtocolVersionValue = 2;
// areaTag when a name text stands at kName.
inline constexpr uint16_t kNameAreaTag = 512;

// Host to wire or back: flags, productId, version, serialNumber, areaTag and the six address words.
// The area is left alone: its words are big-endian already.
void ConvertByteOrder(uint8_t* packet);

}  // namespace v2

inline constexpr PacketLayout kLayoutV1{v1::kPacketSize, 'C', 'F', v1::kFlags, v1::kVersion,
                                        v1::kSerialNumber, v1::kMacAddress, v1::kAddressWords,
                                        &v1::ConvertByteOrder};
inline constexpr PacketLayout kLayoutV2{v2::kPacketSize, 'E', 'D', v2::kFlags, v2::kVersion,
                                        v2::kSerialNumber, v2::kMacAddress, v2::kAddressWords,
                                        &v2::ConvertByteOrder};

}  // namespace ph_host

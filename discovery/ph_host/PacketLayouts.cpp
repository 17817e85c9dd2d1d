/*
 * Reverses the bytes of fixed fields in place, one routine per packet generation; the caller must
 * pass a full-size packet.
 */
#include "discovery/ph_host/PacketLayouts.h"

#include "discovery/ph_host/PacketBytes.h"

namespace ph_host {

void v1::ConvertByteOrder(uint8_t* packet) {
  const uint8_t command = packet[kCommand];
  const bool passwordWords = command == kLock || command == kUnlock;
  // With command 5 or 6 the loop starts at word 4, offset 68, leaving bytes 52 to 67 alone.
  for (size_t word = passwordWords ? 4 : 0; word < 6; ++word) {
    bytes::Reverse32(packet + kAddressWords + 4 * word);
  }
}

void v2::ConvertByteOrder(uint8_t* packet) {
  bytes::Reverse16(packet + kFlags);
  bytes::Reverse16(packet + kProductId);
  bytes::Reverse16(packet + kVersion);
  bytes::Reverse32(packet + kSerialNumber);
  bytes::Reverse16(packet + kAreaTag);
  for (size_t word = 0; word < 6; ++word) {
    bytes::Reverse32(packet + kAddressWords + 4 * word);
  }
}

}  // namespace ph_host

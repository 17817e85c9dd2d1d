// Bit fields of the USB frame header, shared by the builders, the readers and the receive parser.
// They take the frame's bytes, so they serve a UsbFrame, a UsbFrameTail and a frame still in a
// transfer alike; the caller makes sure the header bytes they read are there.
#pragma once

#include <stdint.h>

#include "ferrolink/usb/UsbBytes.h"
#include "ferrolink/usb/UsbFrame.h"

namespace ferrolink_usb {

inline unsigned FrameType(const uint8_t* f) { return f[0] & 0x0Fu; }

// Byte 0 bit 7 is sequence bit 0, byte 1 bits 0-1 are bits 1-2.
inline unsigned FrameSequence(const uint8_t* f) {
  return static_cast<unsigned>((f[0] >> 7) | ((f[1] & 0x03u) << 1));
}

// The builders write bytes 0-3 as one little-endian word: the bits in `keep` stay as the caller's
// buffer had them, the others take `bits` (which has none of `keep`). One read and one write, so a
// buffer that is built again and again (as a driver's is) waits on its previous header once rather
// than byte by byte.
inline void MergeHeaderWord(uint8_t* f, uint32_t keep, uint32_t bits) {
  StoreLE32(f, (LoadLE32(f) & keep) | bits);
}

// Byte 0 (type, frame counter, sequence bit 0) and byte 1 bits 0-1 (sequence bits 1-2), as bits of
// the header word, where the three sequence bits are consecutive: bits 7-9.
inline uint32_t TypeCounterSequenceBits(unsigned type, unsigned counter, unsigned sequence) {
  return (type & 0x0Fu) | ((counter & 0x07u) << 4) | ((sequence & 0x07u) << 7);
}

inline unsigned DataLength(const uint8_t* f) { return f[2] & 0x3Fu; }

// Part B: the first tail length is split over byte 2 bits 6-7 and byte 3 bits 0-2.
inline unsigned FirstTailLength(const uint8_t* f) {
  return static_cast<unsigned>((f[2] >> 6) | ((f[3] & 0x07u) << 2));
}

inline unsigned SecondTailLength(const uint8_t* f) { return f[3] >> 3; }

inline bool StatusRides(const uint8_t* f) { return (f[1] & 0x04u) != 0; }

inline UsbStatusFlags StatusFlags(const uint8_t* f) {
  UsbStatusFlags flags = {};
  flags.flag0 = (f[1] >> 5) & 1u;
  flags.flag1 = (f[1] >> 3) & 1u;
  flags.flag2 = (f[1] >> 4) & 1u;
  return flags;
}

// The layouts are byte arrays; these give their bytes for the helpers above.
inline const uint8_t* Bytes(const UsbFrame* f) { return reinterpret_cast<const uint8_t*>(f); }
inline const uint8_t* Bytes(const UsbFrameTail* f) { return reinterpret_cast<const uint8_t*>(f); }
inline uint8_t* Bytes(UsbFrame* f) { return reinterpret_cast<uint8_t*>(f); }
inline uint8_t* Bytes(UsbFrameTail* f) { return reinterpret_cast<uint8_t*>(f); }

}  // namespace ferrolink_usb

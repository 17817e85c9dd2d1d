// Byte helpers under both device-configuration packet layouts.
//
// A packet is built and read in host order, and only the transport's hand-over converts it to wire
// order. In host order a multi-byte field holds its least significant byte first, as on every host
// this code runs on (x86 PCs and the ARM controller); writing that order explicitly keeps the bytes
// the same on any host. The wire conversion reverses the bytes of each field its layout names. The
// words of the version-2 area are big-endian in both orders, so they are written and read with the
// big-endian helpers. The caller guarantees that the bytes lie inside its packet.
#pragma once

#include <cstdint>
#include <utility>

#include "vq/zel/Flattening.h"

namespace ph_host {
namespace bytes {

// Host-order fields.
using vq::zel::flattening::LoadU16;
using vq::zel::flattening::LoadU32;
using vq::zel::flattening::StoreU16;
using vq::zel::flattening::StoreU32;

// Fields that stay big-endian whatever the packet's order.
inline uint16_t LoadBE16(const uint8_t* p) { return __builtin_bswap16(LoadU16(p)); }
inline uint32_t LoadBE32(const uint8_t* p) { return __builtin_bswap32(LoadU32(p)); }
inline void StoreBE16(uint8_t* p, uint16_t v) { StoreU16(p, __builtin_bswap16(v)); }
inline void StoreBE32(uint8_t* p, uint32_t v) { StoreU32(p, __builtin_bswap32(v)); }

// Converts one field between host and wire order, in place; the same step serves both directions.
inline void Reverse16(uint8_t* p) { std::swap(p[0], p[1]); }
inline void Reverse32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

}  // namespace bytes
}  // namespace ph_host

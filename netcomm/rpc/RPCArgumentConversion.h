// How the arguments of a NetCommRPC call become the plain values the link object takes.
//
// The service's wire types are wider or signed where the link's are narrow or unsigned: an i8 that
// carries a byte, an i32 that carries a joystick number, a double that carries a float. Each rule
// lives here once so that the handler's operations stay one-line translations. Lengths and counts
// that a client announces are never trusted: they are cut to the bytes that actually arrived.
#pragma once

#include <cstdint>
#include <string>

namespace nRPCArguments {

// The low 8 bits of an i8 or i32 argument, as the link's byte arguments take them.
inline uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

// The low 16 bits of an i32 argument.
inline uint16_t LowHalf(int32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

// A double narrowed to a 32-bit float. A value beyond the float range becomes the infinity of its
// sign (a plain conversion of such a value is undefined), NaN stays NaN.
float NarrowToFloat(double value);

// The usage-report resource: the i8 widened with its sign, so bytes 128 to 255 arrive as -128 to -1.
inline int32_t SignedResource(int8_t resource) { return resource; }

// A byte count a client announces for `bytes`: negative counts give 0, and no count exceeds the
// bytes received.
int32_t ReceivedLength(int32_t announced, const std::string& bytes);

}  // namespace nRPCArguments

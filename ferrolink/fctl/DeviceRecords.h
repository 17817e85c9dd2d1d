// DeviceInfo and DeviceStatus: the byte-packed records two service requests fill. Multi-byte fields
// are little-endian byte arrays, read through the accessors, so the layout is the same everywhere.
#pragma once

#include <cstdint>

namespace nFctl {

struct DeviceInfo {
  uint8_t carried0;                // reply byte 20
  uint8_t applicationVersion[4];   // reply bytes 1, 2, 23, 24
  uint8_t bootloaderVersion[2];    // reply bytes 3, 4
  uint8_t carried7[8];             // reply bytes 5-12
  uint8_t carried15[8];            // reply bytes 25-32
  uint8_t manufactureDay;          // reply byte 13
  uint8_t manufactureMonth;        // reply byte 14, 1-12
  uint8_t manufactureYear[2];      // reply bytes 15, 16
  uint8_t manufactureRevision[2];  // reply bytes 17, 18
  uint8_t carried29;               // reply byte 19
  uint8_t optionFlags[2];          // reply bytes 97, 98

  uint16_t ManufactureYear() const;
  uint16_t OptionFlags() const;
  // Bit 0 clear: the termination resistor is on.
  bool TerminationOn() const { return (OptionFlags() & 1u) == 0; }
  // Bits 1-2 equal to 1: the ESP32 module is on.
  bool Esp32Enabled() const { return ((OptionFlags() >> 1) & 3u) == 1; }
};
static_assert(sizeof(DeviceInfo) == 32, "byte-packed");

struct DeviceStatus {
  uint8_t busUtilisation;  // percent, shown as a signed byte
  uint8_t supply5V[4];     // IEEE 754 single, volts
  uint8_t supplyVPlus[4];
  uint8_t resetFlags[4];
  uint8_t canEnable[4];    // reply byte 2 widened; bit 0 is the CAN bus enable

  float Supply5V() const;
  float SupplyVPlus() const;
  uint32_t ResetFlags() const;
  bool CanBusEnabled() const { return (canEnable[0] & 1u) != 0; }
};
static_assert(sizeof(DeviceStatus) == 17, "byte-packed");

}  // namespace nFctl

// The controller's status figures for the driver station's reply: the battery voltage after every
// accepted packet, and free memory, disk space and CPU load in turn, so that one packet never pays
// for all of them.
//
// A countdown over accepted packets, 1 at construction, decides what a packet carries: at 0 free
// memory (and the countdown starts again at 50), at 20 the FPGA fault counters (read and sent by
// the delivery thread), at 10 CPU load, at 5 disk space. Memory therefore goes out with the first
// accepted packet and then every 50 packets; the counters, CPU load and disk follow 30, 40 and 45
// packets after each memory reading. The system-information library's CPU-load monitor is started
// before the first reading. Free memory from /proc/meminfo saturates at 0xFFFFFFFF bytes (mended: it
// wrapped on hosts with 4 GiB or more free).
//
// Network thread only; no lock.
#pragma once

#include <cstdint>
#include <string>

#include "netcomm/decoders/ProtocolDecoder.h"

class StatusFigures {
 public:
  explicit StatusFigures(std::string memInfoPath) : memInfoPath_(std::move(memInfoPath)) {}

  // Counts the packet down and hands the decoder what falls due; true when the FPGA counters fall
  // due with it.
  bool update(ProtocolDecoder* decoder);
  // Volts from the power object's raw reading (raw / 4.096 * 0.025733 - 0.029, in single precision
  // as on the controller: -0.029 V without a power object), handed to the decoder.
  void updateBatteryVoltage(int32_t raw, ProtocolDecoder* decoder);
  float batteryVoltage() const { return batteryVoltage_; }

  // The second line of the meminfo file at path ("MemFree:  <n> kB"): n in KiB. False when the file
  // cannot be read or holds no number there.
  static bool ReadFreeKiB(const std::string& path, unsigned long long* kib);

 private:
  void sendFreeMemory(ProtocolDecoder* decoder);
  void sendDiskSpace(ProtocolDecoder* decoder);
  void sendCpuLoad(ProtocolDecoder* decoder);

  const std::string memInfoPath_;
  int32_t statusCountdown_ = 1;
  bool loadMonitorStarted_ = false;
  float batteryVoltage_ = 0;
};

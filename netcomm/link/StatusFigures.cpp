/*
 * Reads the figures from the system and hands each to the decoder as soon as it is read. update()
 * is driven by a single countdown that only the memory case resets, so a call does at most one
 * reading. A reading that fails is skipped without calling the decoder, and its next turn comes a
 * full cycle later.
 */
#include "netcomm/link/StatusFigures.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "vq_emb.h"

namespace {

constexpr int32_t kStatusCycle = 50;
constexpr int32_t kCountdownMemory = 0;
constexpr int32_t kCountdownDisk = 5;
constexpr int32_t kCountdownCpu = 10;
constexpr int32_t kCountdownFpgaCounters = 20;
constexpr uint32_t kCpuFigures = 7;

// The partition of the user's files on the controller.
constexpr const char* kUserDisk = "/c";

}  // namespace

// A stream rather than the small-file reader: files under /proc report a size of 0.
bool StatusFigures::ReadFreeKiB(const std::string& path, unsigned long long* kib) {
  // The e in the mode makes the descriptor close-on-exec, so scripts started meanwhile do not
  // inherit it; the unique_ptr closes the file on every return.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), &std::fclose);
  if (!file) return false;
  int c;
  // Skips the first line; a file that ends before its newline has no second one to read.
  while ((c = std::fgetc(file.get())) != EOF && c != '\n') {
  }
  if (c == EOF) return false;
  char key[64];
  // The width 63 leaves room in key for the terminating zero. Both conversions must succeed, else
  // kib may be unset.
  return std::fscanf(file.get(), "%63s %llu", key, kib) == 2;
}

void StatusFigures::updateBatteryVoltage(int32_t raw, ProtocolDecoder* decoder) {
  // A raw reading of 2000 gives about 12.54 V.
  batteryVoltage_ = static_cast<float>(raw) / 4.096f * 0.025733f - 0.029f;
  decoder->setBatteryVoltage(batteryVoltage_);
}

bool StatusFigures::update(ProtocolDecoder* decoder) {
  if (!loadMonitorStarted_) {
    CPULoadMonitorInit(0);
    loadMonitorStarted_ = true;
  }
  // Decrements before comparing: the first call goes from 1 to 0 and sends memory, and after the
  // reset to 50 the next call sees 49.
  switch (--statusCountdown_) {
    case kCountdownMemory:
      sendFreeMemory(decoder);
      statusCountdown_ = kStatusCycle;
      return false;
    case kCountdownDisk:
      sendDiskSpace(decoder);
      return false;
    case kCountdownCpu:
      sendCpuLoad(decoder);
      return false;
    case kCountdownFpgaCounters:
      // Nothing is sent here; the caller acts on the true result.
      return true;
    default:
      return false;
  }
}

void StatusFigures::sendFreeMemory(ProtocolDecoder* decoder) {
  unsigned long long kib = 0;
  if (!ReadFreeKiB(memInfoPath_, &kib)) return;
  // The reply field is 32 bits: a host with 4 GiB or more free reports the largest value instead of
  // the remainder.
  unsigned long long bytes = kib > 0xFFFFFFFFull / 1024 ? 0xFFFFFFFFull : kib * 1024;
  // The cast loses nothing: 4194303 KiB is the last value multiplied, giving 4294966272, and
  // anything larger was capped above.
  decoder->setFreeMemory(static_cast<uint32_t>(bytes), 0);
}

void StatusFigures::sendDiskSpace(ProtocolDecoder* decoder) {
  uint64_t total = 0;
  uint64_t available = 0;
  if (GetRTDiskSpaceInfo(kUserDisk, &total, &available) != 0) return;
  decoder->setDiskSpace(available);
}

void StatusFigures::sendCpuLoad(ProtocolDecoder* decoder) {
  int32_t count = GetNumCPUs();
  // Also keeps a negative count from becoming a huge size in the conversion below.
  if (count <= 0) return;
  std::vector<VqEmbCpuLoad> records(static_cast<size_t>(count));
  std::memset(records.data(), 0, records.size() * sizeof(VqEmbCpuLoad));
  if (GetCPULoad(records.data(), count) != 0) return;
  std::vector<double> loads;
  loads.reserve(records.size() * kCpuFigures);
  // Lays the CPUs end to end, seven figures each, so the second CPU starts at index 7. The decoder
  // is told the number of CPUs, not of doubles.
  for (const VqEmbCpuLoad& r : records)
    loads.insert(loads.end(), r.percent, r.percent + kCpuFigures);
  decoder->setCPULoad(loads.data(), static_cast<uint32_t>(count));
}

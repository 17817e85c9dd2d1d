// A current-generation decoder (UDP only) that records what the link object hands it for the
// driver station: error data (warnings), fault counters, usage reports and PDP blocks. Each call can be told to
// refuse (result 1, as without a TCP client) so that tests see what the link offers again.
//
// The link object creates decoders through a plain factory function, so the record is one
// process-wide object; tests reset it in SetUp. The network thread writes, the test reads: every
// field is guarded by the record's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netcomm/link/tests/DelegatingDecoder.h"

namespace linktest {

struct UsageCall {
  uint32_t address;
  uint16_t team;
  std::string text;
};

struct DecoderRecord {
  std::mutex mutex;
  std::vector<std::string> errorData;
  std::vector<std::vector<uint16_t>> disableCounts;
  std::vector<std::vector<uint16_t>> railFaultCounts;
  std::vector<std::vector<uint16_t>> railFaultDeltas;
  std::vector<UsageCall> usage;
  std::vector<std::string> pdpStatus;  // the bytes the decoder was told to read
  std::vector<std::string> pdpEnergy;
  std::atomic<bool> refuseErrorData{false};
  std::atomic<bool> refuseDisableCount{false};
  std::atomic<bool> refuseRailFaultDelta{false};

  void reset() {
    std::lock_guard<std::mutex> guard(mutex);
    errorData.clear();
    disableCounts.clear();
    railFaultCounts.clear();
    railFaultDeltas.clear();
    usage.clear();
    pdpStatus.clear();
    pdpEnergy.clear();
    refuseErrorData = false;
    refuseDisableCount = false;
    refuseRailFaultDelta = false;
  }

  // A copy of one recorded list, taken under the mutex.
  template <class T>
  T copy(const T& field) {
    std::lock_guard<std::mutex> guard(mutex);
    return field;
  }
};

inline DecoderRecord& Recorded() {
  static DecoderRecord record;
  return record;
}

class RecordingDecoder : public DelegatingDecoder {
 public:
  using DelegatingDecoder::DelegatingDecoder;

  int32_t setErrorData(const char* data, int32_t length) override {
    if (Recorded().refuseErrorData) return 1;
    std::lock_guard<std::mutex> guard(Recorded().mutex);
    Recorded().errorData.emplace_back(data, static_cast<size_t>(length));
    return 0;
  }
  int32_t setDisableCount(uint16_t expirations, uint16_t powerFaults) override {
    std::lock_guard<std::mutex> guard(Recorded().mutex);
    Recorded().disableCounts.push_back({expirations, powerFaults});
    return Recorded().refuseDisableCount ? 1 : 0;
  }
  int32_t setUserRailFaultCount(uint16_t a, uint16_t b, uint16_t c) override {
    std::lock_guard<std::mutex> guard(Recorded().mutex);
    Recorded().railFaultCounts.push_back({a, b, c});
    return 0;
  }
  int32_t setUserRailFaultDelta(uint16_t a, uint8_t b, uint8_t c, uint8_t d) override {
    std::lock_guard<std::mutex> guard(Recorded().mutex);
    Recorded().railFaultDeltas.push_back({a, b, c, d});
    return Recorded().refuseRailFaultDelta ? 1 : 0;
  }
  void setPDPStatus(uint8_t /*devid*/, const uint8_t* data, uint8_t size) override {
    std::lock_guard<std::mutex> guard(Recorded().mutex);
    Recorded().pdpStatus.emplace_back(reinterpret_cast<const char*>(data), size);
  }
  void setPDPEnergy(uint8_t /*devid*/, const uint8_t* data) override {
    std::lock_guard<std::mutex> guard(Recorded().mutex);
    Recorded().pdpEnergy.emplace_back(reinterpret_cast<const char*>(data), 8);
  }
  int32_t sendUsage(uint32_t address, uint16_t team, const char* text, uint32_t length) override {
    std::lock_guard<std::mutex> guard(Recorded().mutex);
    Recorded().usage.push_back({address, team, std::string(text, length)});
    return 0;
  }
};

inline std::unique_ptr<ProtocolDecoder> RecordingDecoderFactory(const uint8_t* packet,
                                                                uint32_t length) {
  std::unique_ptr<ProtocolDecoder> inner =
      ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, false});
  if (!inner) return nullptr;
  return std::unique_ptr<ProtocolDecoder>(new RecordingDecoder(std::move(inner)));
}

}  // namespace linktest

// The device-configuration client's wire conversion: a version-2 packet taken to wire order and back
// through its protocol object (toWire, then fromWire, through the PacketImpl interface as a
// transport calls them), against a hand-written loop of the same byte swaps on the same buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "discovery/ph_host/ProtoImplV2.h"

namespace {

std::vector<uint8_t> BuiltRequest(ph_host::PacketImpl& p) {
  std::vector<uint8_t> packet(p.packetSize());
  p.attach(packet.data());
  p.initialize();
  p.setCommand(3);
  p.setSerialNumber(0x01020304);
  p.setIpAddress("10.1.2.3");
  p.setName("bench");
  return packet;
}

void BM_PhWireRoundTripV2(benchmark::State& state) {
  ph_host::ProtoImplV2 object;
  ph_host::PacketImpl& p = object;
  std::vector<uint8_t> packet = BuiltRequest(p);
  uint32_t length = 0;
  for (auto _ : state) {
    uint8_t* wire = p.toWire(length);
    benchmark::DoNotOptimize(wire);
    benchmark::ClobberMemory();
    p.fromWire(wire);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(packet.data());
}
BENCHMARK(BM_PhWireRoundTripV2);

// The fields a version-2 packet converts: offset and width.
constexpr std::pair<uint8_t, uint8_t> kFields[] = {{3, 2},   {6, 2},   {8, 2},   {10, 4},
                                                   {156, 2}, {158, 4}, {162, 4}, {166, 4},
                                                   {170, 4}, {174, 4}, {178, 4}};

void SwapFields(uint8_t* packet) {
  for (const auto& [offset, width] : kFields) {
    uint8_t* f = packet + offset;
    if (width == 2) {
      std::swap(f[0], f[1]);
    } else {
      std::swap(f[0], f[3]);
      std::swap(f[1], f[2]);
    }
  }
}

void Baseline_PhWireRoundTripV2(benchmark::State& state) {
  ph_host::ProtoImplV2 object;
  std::vector<uint8_t> packet = BuiltRequest(object);
  uint8_t* buffer = packet.data();
  for (auto _ : state) {
    SwapFields(buffer);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
    SwapFields(buffer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Baseline_PhWireRoundTripV2);

}  // namespace

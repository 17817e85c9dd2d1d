// The adapter's USB frame codec on its hot paths, each against a plain copy of the same bytes:
// - the receive parser over transfers of up to 1024 bytes holding single frames and long frames in
//   two parts (some part B first), with handlers that do nothing; goal: at least a million frames a
//   second (items_per_second);
// - building a 64-byte CAN FD frame as part A and part B; goal: at most 8x a 64-byte memcpy. The
//   copy is four vector moves, about 12 instructions a round; the two builds are two calls through
//   the object's C interface (the driver cannot inline them) that also convert the time stamp,
//   merge two header words into what the buffers hold and move the sequence and frame counter on
//   in the state, about 13 times the instructions. Each build reads the counters the other just
//   stored, so the rounds cannot overlap either: 5 to 6.5x is what the work costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ferrolink/usb/UsbCodec.h"

namespace {

int32_t Frame1(void*, const UsbFrame*) { return 0; }
int32_t Frame2(void*, const UsbFrame*, const UsbFrameTail*) { return 0; }
int32_t Frame3(void*, const UsbFrame*, const UsbFrameTail*, const UsbFrame*) { return 0; }
int32_t Event(void*) { return 0; }
int32_t FrameStatus(void*, uint8_t) { return 0; }
int32_t StatusReport(void*, uint8_t, uint32_t, UsbStatusFlags) { return 0; }
int32_t Malformed(void*) { return 0; }

const UsbRxHandlers kNoOp = {Frame1, Frame2, Frame3, Event, FrameStatus, StatusReport, Malformed};

struct Transfer {
  std::vector<uint8_t> bytes;
  int64_t frames = 0;
};

// Transfers built with the transmit builders: 8-byte classic, 48-byte and 64-byte CAN FD frames in
// turn; every other long frame sends its part B first.
std::vector<Transfer> MixedTransfers(size_t count) {
  UsbCodecState tx{};
  uint8_t data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i);
  const uint32_t lengths[] = {8, 64, 48, 64};
  std::vector<Transfer> transfers(count);
  size_t turn = 0;
  for (Transfer& t : transfers) {
    for (;;) {
      const uint32_t length = lengths[turn % 4];
      const size_t size = length > 48 ? 63 + 20 : length + 15;
      if (t.bytes.size() + size > 1024) break;
      const uint8_t flags = length > 8 ? FERROLINK_USB_FLAG_FD : 0;
      UsbFrame a{};
      UsbFrameTail b{};
      const uint8_t* pa = reinterpret_cast<const uint8_t*>(&a);
      const uint8_t* pb = reinterpret_cast<const uint8_t*>(&b);
      if (ferrolink_usb_prepare_frame_tx1(&a, 0x100 + turn, length, data, turn * 1000, &flags, &tx) == 0) {
        t.bytes.insert(t.bytes.end(), pa, pa + ferrolink_usb_get_tx1_size(&a));
      } else {
        ferrolink_usb_prepare_frame_tx2(&b, 0, length, data, 0, &flags, &tx);
        std::vector<uint8_t> first(pa, pa + ferrolink_usb_get_tx1_size(&a));
        std::vector<uint8_t> second(pb, pb + ferrolink_usb_get_tx2_size(&b));
        if (turn % 8 == 1) first.swap(second);
        t.bytes.insert(t.bytes.end(), first.begin(), first.end());
        t.bytes.insert(t.bytes.end(), second.begin(), second.end());
      }
      ++t.frames;
      ++turn;
    }
  }
  return transfers;
}

constexpr size_t kTransfers = 16;

void BM_ManageFrameRx(benchmark::State& state) {
  const std::vector<Transfer> transfers = MixedTransfers(kTransfers);
  UsbCodecState rx{};
  ferrolink_usb_set_rx_handlers(&kNoOp, &rx);
  size_t i = 0;
  int64_t frames = 0, bytes = 0;
  for (auto _ : state) {
    const Transfer& t = transfers[i++ % kTransfers];
    benchmark::DoNotOptimize(ferrolink_usb_manage_frame_rx(
        nullptr, t.bytes.data(), static_cast<uint32_t>(t.bytes.size()), &rx));
    frames += t.frames;
    bytes += static_cast<int64_t>(t.bytes.size());
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ManageFrameRx);

void Baseline_ManageFrameRx(benchmark::State& state) {
  const std::vector<Transfer> transfers = MixedTransfers(kTransfers);
  uint8_t copy[1024];
  size_t i = 0;
  int64_t frames = 0, bytes = 0;
  for (auto _ : state) {
    const Transfer& t = transfers[i++ % kTransfers];
    std::memcpy(copy, t.bytes.data(), t.bytes.size());
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
    frames += t.frames;
    bytes += static_cast<int64_t>(t.bytes.size());
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(Baseline_ManageFrameRx);

void BM_PrepareFdFrame(benchmark::State& state) {
  UsbCodecState tx{};
  uint8_t data[64] = {1, 2, 3};
  const uint8_t flags = FERROLINK_USB_FLAG_FD;
  UsbFrame a{};
  UsbFrameTail b{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ferrolink_usb_prepare_frame_tx1(&a, 0x123, 64, data, 5000, &flags, &tx));
    benchmark::DoNotOptimize(ferrolink_usb_prepare_frame_tx2(&b, 0x123, 64, data, 5000, &flags, &tx));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PrepareFdFrame);

void Baseline_PrepareFdFrame(benchmark::State& state) {
  uint8_t data[64] = {1, 2, 3};
  uint8_t copy[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(data);
    std::memcpy(copy, data, sizeof copy);
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Baseline_PrepareFdFrame);

}  // namespace

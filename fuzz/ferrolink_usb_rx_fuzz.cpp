// Random USB transfers through the Ferrolink codec's receive parser, with one codec state kept across
// inputs so parts wait and pair between transfers. The handlers read every frame they get through the
// codec's readers into 64-byte buffers. Checked: no access out of bounds (ASan, UBSan), no frame
// longer than 64 bytes, and no waiting part larger than its slot. The first input byte picks what the
// frame handlers return, so walks that end early are covered too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ferrolink/usb/UsbCodec.h"

namespace {

int32_t g_frame_result = 0;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads into a heap buffer of exactly 64 bytes so that a longer copy is an ASan report.
void ReadSingle(const UsbFrame* f) {
  std::unique_ptr<uint8_t[]> out(new uint8_t[64]);
  uint32_t id;
  uint8_t length, flags = 0;
  uint64_t ts;
  ferrolink_usb_get_single_frame_data(f, &id, &length, out.get(), &ts, &flags);
  Check(length <= (ferrolink_usb_is_frame_fd(f) ? 48 : 8));
}

void ReadLong(const UsbFrame* part, const UsbFrameTail* b, bool second) {
  std::unique_ptr<uint8_t[]> out(new uint8_t[64]);
  uint32_t id;
  uint8_t length, flags = 0;
  uint64_t ts;
  if (second) {
    ferrolink_usb_get_c_frame_data(part, b, &id, &length, out.get(), &ts, &flags);
  } else {
    ferrolink_usb_get_a_frame_data(part, b, &id, &length, out.get(), &ts, &flags);
  }
  Check(length <= 64);
}

int32_t Single(void*, const UsbFrame* f) {
  ReadSingle(f);
  return g_frame_result;
}
int32_t Two(void*, const UsbFrame* a, const UsbFrameTail* b) {
  ReadLong(a, b, false);
  return g_frame_result;
}
int32_t Three(void*, const UsbFrame* a, const UsbFrameTail* b, const UsbFrame* c) {
  ReadLong(a, b, false);
  ReadLong(c, b, true);
  return g_frame_result;
}
int32_t Event(void*) { return g_frame_result; }
int32_t FrameStatus(void*, uint8_t) { return 1; }
int32_t StatusReport(void*, uint8_t, uint32_t reserved, UsbStatusFlags) {
  Check(reserved == 0);
  return 1;
}
int32_t Malformed(void*) { return -1; }

const UsbRxHandlers kHandlers = {Single, Two, Three, Event, FrameStatus, StatusReport, Malformed};

// Every waiting part fits its slot and every ring index is in range.
void CheckState(const UsbCodecState& s) {
  Check(s.part_a_index < 8 && s.part_b_index < 8 && s.part_c_index < 8);
  for (int i = 0; i < 8; ++i) {
    Check((s.part_a[i].length & 0x3F) <= 48);
    Check((s.part_c[i].length & 0x3F) <= 48);
    const UsbFrameTail& b = s.part_b[i];
    Check(((b.tail1_low >> 6) | ((b.tail_lengths & 7) << 2)) <= 16);
    Check((b.tail_lengths >> 3) <= 16);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static UsbCodecState* state = [] {
    auto* s = new UsbCodecState{};
    ferrolink_usb_set_rx_handlers(&kHandlers, s);
    return s;
  }();
  if (size == 0) return 0;
  g_frame_result = (data[0] & 0x0F) == 0 ? 1 : 0;
  // The transfer in its own allocation of its exact size.
  std::unique_ptr<uint8_t[]> transfer(new uint8_t[size - 1]);
  for (size_t i = 1; i < size; ++i) transfer[i - 1] = data[i];
  ferrolink_usb_manage_frame_rx(nullptr, transfer.get(), static_cast<uint32_t>(size - 1), state);
  CheckState(*state);
  return 0;
}

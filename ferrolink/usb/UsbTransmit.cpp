// Transmit builders: one CAN frame into a USB frame, or into a part A and a part B.
#include "ferrolink/usb/UsbBytes.h"
#include "ferrolink/usb/UsbCodec.h"
#include "ferrolink/usb/UsbFrameFields.h"
#include "ferrolink/usb/UsbTime.h"

using namespace ferrolink_usb;

namespace {

uint8_t NextFrameCounter(UsbCodecState* state) { return ++state->frame_counter; }

}  // namespace

int32_t ferrolink_usb_prepare_frame_tx1(UsbFrame* frame, uint32_t can_id, uint32_t length,
                                        const uint8_t* data, uint64_t time_ns, const uint8_t* flags,
                                        UsbCodecState* state) {
  // Sequences run 1..7: 0 is what a zeroed header reads as, so it never names a real frame.
  state->tx_sequence = static_cast<uint8_t>(state->tx_sequence >= 7 ? 1 : state->tx_sequence + 1);
  const bool two_parts = length > FERROLINK_USB_MAX_DATA;
  uint8_t* f = Bytes(frame);
  SetTypeCounterSequence(f, two_parts ? FERROLINK_USB_TYPE_PART_A : FERROLINK_USB_TYPE_SINGLE,
                         NextFrameCounter(state), state->tx_sequence);
  StoreLE32(frame->can_id, can_id);
  const uint64_t us = MicrosecondsFromNanoseconds(time_ns);
  StoreLE32(frame->time_us_low, static_cast<uint32_t>(us));
  StoreLE16(frame->time_us_high, static_cast<uint16_t>(us >> 32));
  uint8_t carried = 0;
  if (*flags & FERROLINK_USB_FLAG_FD) carried |= 0x40;
  if (*flags & FERROLINK_USB_FLAG_BIT1) carried |= 0x80;
  frame->flags = static_cast<uint8_t>((frame->flags & 0x3Fu) | carried);
  if (two_parts) {
    frame->length = static_cast<uint8_t>((frame->length & 0xC0u) | FERROLINK_USB_MAX_DATA);
    CopyBytes(frame->data, data, FERROLINK_USB_MAX_DATA);
    return 1;
  }
  frame->length = static_cast<uint8_t>((frame->length & 0xC0u) | length);
  CopyBytes(frame->data, data, length);
  return 0;
}

int32_t ferrolink_usb_prepare_frame_tx2(UsbFrameTail* frame, uint32_t, uint32_t length,
                                        const uint8_t* data, uint64_t, const uint8_t*,
                                        UsbCodecState* state) {
  uint8_t* f = Bytes(frame);
  // The tail bears its part A's sequence, which does not advance.
  SetTypeCounterSequence(f, FERROLINK_USB_TYPE_PART_B, NextFrameCounter(state), state->tx_sequence);
  const uint32_t tail = (length - FERROLINK_USB_MAX_DATA) & 0x1Fu;
  frame->tail1_low = static_cast<uint8_t>((frame->tail1_low & 0x3Fu) | ((tail & 0x03u) << 6));
  frame->tail_lengths = static_cast<uint8_t>((frame->tail_lengths & 0xF8u) | (tail >> 2));
  // CAN FD has no length between 48 and 64, so the tail is 16 bytes in practice: a fixed-size copy.
  if (tail == FERROLINK_USB_MAX_TAIL) {
    CopyBytes(f + FERROLINK_USB_TAIL_HEAD, data + FERROLINK_USB_MAX_DATA, FERROLINK_USB_MAX_TAIL);
  } else {
    CopyBytes(f + FERROLINK_USB_TAIL_HEAD, data + FERROLINK_USB_MAX_DATA, tail);
  }
  return 0;
}

uint32_t ferrolink_usb_get_tx1_size(const UsbFrame* frame) {
  if (frame == nullptr) return FERROLINK_USB_HEADER_SIZE + FERROLINK_USB_MAX_DATA;
  return DataLength(Bytes(frame)) + FERROLINK_USB_HEADER_SIZE;
}

uint32_t ferrolink_usb_get_tx2_size(const UsbFrameTail* frame) {
  if (frame == nullptr) return sizeof(UsbFrameTail);
  return SecondTailLength(Bytes(frame)) + FERROLINK_USB_TAIL_HEAD + FERROLINK_USB_MAX_TAIL;
}

void ferrolink_usb_fill_enable_req(EnableRequest* request, uint32_t n, uint16_t value, uint32_t word) {
  const uint16_t values[8] = {1, value, 3, 3, static_cast<uint16_t>(word),
                              static_cast<uint16_t>(word >> 16), 9, 1};
  for (uint32_t i = 0; i < n && i < 8; ++i) request->field[i] = values[i];
}

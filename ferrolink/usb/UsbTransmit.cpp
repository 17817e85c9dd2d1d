// Transmit builders: one CAN frame into a USB frame, or into a part A and a part B.
#include "ferrolink/usb/UsbBytes.h"
#include "ferrolink/usb/UsbCodec.h"
#include "ferrolink/usb/UsbFrameFields.h"
#include "ferrolink/usb/UsbTime.h"

using namespace ferrolink_usb;

namespace {

uint8_t NextFrameCounter(UsbCodecState* state) { return ++state->frame_counter; }

// The CAN id and time stamp: bytes 4-13.
inline void WriteIdAndTime(UsbFrame* frame, uint32_t can_id, uint64_t time_ns) {
  const uint64_t us = MicrosecondsFromNanoseconds(time_ns);
  StoreLE32(frame->can_id, can_id);
  StoreLE32(frame->time_us_low, static_cast<uint32_t>(us));
  StoreLE16(frame->time_us_high, static_cast<uint16_t>(us >> 32));
}

// Bytes 0-3. Not written: byte 1 bits 2-5 and byte 2 bits 6-7 (the receive side's), and byte 3.
inline void WriteHeaderWord(UsbFrame* frame, unsigned type, uint32_t data_length, uint8_t flags, uint8_t counter,
                            uint8_t sequence) {
  // Flags bit 2 (FD) goes to byte 1 bit 6, flags bit 1 to byte 1 bit 7: header word bits 14 and 15.
  const uint32_t carried = ((flags & FERROLINK_USB_FLAG_FD) << 12) | ((flags & FERROLINK_USB_FLAG_BIT1) << 14);
  MergeHeaderWord(Bytes(frame), 0xFFC03C00u,
                  TypeCounterSequenceBits(type, counter, sequence) | carried | (data_length << 16));
}

}  // namespace

int32_t ferrolink_usb_prepare_frame_tx1(UsbFrame* frame, uint32_t can_id, uint32_t length,
                                        const uint8_t* data, uint64_t time_ns, const uint8_t* flags,
                                        UsbCodecState* state) {
  // The flags byte is read first: for all the compiler knows it could lie in the frame. The state is
  // read after bytes 4-13 are written and moved on before the header is, for the same reason.
  const uint8_t flag_bits = *flags;
  WriteIdAndTime(frame, can_id, time_ns);
  // Sequences run 1..7: 0 is what a zeroed header reads as, so it never names a real frame.
  const uint8_t sequence = static_cast<uint8_t>(state->tx_sequence >= 7 ? 1 : state->tx_sequence + 1);
  state->tx_sequence = sequence;
  const uint8_t counter = NextFrameCounter(state);
  if (length > FERROLINK_USB_MAX_DATA) {
    WriteHeaderWord(frame, FERROLINK_USB_TYPE_PART_A, FERROLINK_USB_MAX_DATA, flag_bits, counter, sequence);
    CopyBytes(frame->data, data, FERROLINK_USB_MAX_DATA);
    return 1;
  }
  WriteHeaderWord(frame, FERROLINK_USB_TYPE_SINGLE, length, flag_bits, counter, sequence);
  CopyBytes(frame->data, data, length);
  return 0;
}

int32_t ferrolink_usb_prepare_frame_tx2(UsbFrameTail* frame, uint32_t, uint32_t length,
                                        const uint8_t* data, uint64_t, const uint8_t*,
                                        UsbCodecState* state) {
  // The tail bears its part A's sequence, which does not advance.
  const uint8_t sequence = state->tx_sequence;
  const uint8_t counter = NextFrameCounter(state);
  const uint32_t tail = (length - FERROLINK_USB_MAX_DATA) & 0x1Fu;
  uint8_t* f = Bytes(frame);
  // The first tail length goes to byte 2 bits 6-7 (its bits 0-1) and byte 3 bits 0-2 (bits 2-4):
  // header word bits 22-26. Not written: byte 1 bits 2-7, byte 2 bits 0-5 and byte 3 bits 3-7 (the
  // second tail length).
  MergeHeaderWord(f, 0xF83FFC00u,
                  TypeCounterSequenceBits(FERROLINK_USB_TYPE_PART_B, counter, sequence) | (tail << 22));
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

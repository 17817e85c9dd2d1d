// Receive readers: a handler turns the parts it was handed back into one CAN frame.
#include "ferrolink/usb/UsbBytes.h"
#include "ferrolink/usb/UsbCodec.h"
#include "ferrolink/usb/UsbFrameFields.h"

using namespace ferrolink_usb;

namespace {

// A length field has more bits than its field has bytes. The parser hands on only frames whose
// lengths fit, but a reader never copies past a field whatever frame it is given.
unsigned Bounded(unsigned length, unsigned room) { return length < room ? length : room; }

// Id, time stamp and flags bit 1 of a single frame, a part A or a part C.
void ReadHeader(const UsbFrame* frame, uint32_t* can_id, uint64_t* time_ns, uint8_t* flags) {
  *can_id = LoadLE32(frame->can_id);
  const uint64_t us =
      LoadLE32(frame->time_us_low) | (static_cast<uint64_t>(LoadLE16(frame->time_us_high)) << 32);
  *time_ns = us * 1000u;
  *flags = static_cast<uint8_t>((*flags & ~FERROLINK_USB_FLAG_BIT1) |
                                ((frame->flags & 0x80u) ? FERROLINK_USB_FLAG_BIT1 : 0));
}

// A long frame: the part's 48 bytes at most, then its tail.
void ReadLongFrame(const UsbFrame* part, const uint8_t* tail, unsigned tail_length,
                   uint32_t* can_id, uint8_t* length, uint8_t* data, uint64_t* time_ns,
                   uint8_t* flags) {
  ReadHeader(part, can_id, time_ns, flags);
  const unsigned head = Bounded(DataLength(Bytes(part)), FERROLINK_USB_MAX_DATA);
  const unsigned rest = Bounded(tail_length, FERROLINK_USB_MAX_TAIL);
  CopyBytes(data, part->data, head);
  CopyBytes(data + head, tail, rest);
  *length = static_cast<uint8_t>(head + rest);
}

}  // namespace

int32_t ferrolink_usb_is_frame_fd(const UsbFrame* frame) { return (frame->flags & 0x40u) ? 1 : 0; }

uint8_t ferrolink_usb_get_frame_data_len(const UsbFrame* frame) {
  const uint8_t* f = Bytes(frame);
  return static_cast<uint8_t>(FrameType(f) == FERROLINK_USB_TYPE_PART_B ? FirstTailLength(f)
                                                                        : DataLength(f));
}

void ferrolink_usb_get_single_frame_data(const UsbFrame* frame, uint32_t* can_id, uint8_t* length,
                                         uint8_t* data, uint64_t* time_ns, uint8_t* flags) {
  ReadHeader(frame, can_id, time_ns, flags);
  const unsigned copied = Bounded(DataLength(Bytes(frame)), FERROLINK_USB_MAX_DATA);
  // A classic frame reports at most 8 bytes, yet the whole field is copied.
  const bool classic = ferrolink_usb_is_frame_fd(frame) == 0;
  *length = static_cast<uint8_t>(classic && copied > 8 ? 8 : copied);
  CopyBytes(data, frame->data, copied);
}

void ferrolink_usb_get_a_frame_data(const UsbFrame* part_a, const UsbFrameTail* part_b,
                                    uint32_t* can_id, uint8_t* length, uint8_t* data,
                                    uint64_t* time_ns, uint8_t* flags) {
  ReadLongFrame(part_a, part_b->tail1, FirstTailLength(Bytes(part_b)), can_id, length, data,
                time_ns, flags);
}

void ferrolink_usb_get_c_frame_data(const UsbFrame* part_c, const UsbFrameTail* part_b,
                                    uint32_t* can_id, uint8_t* length, uint8_t* data,
                                    uint64_t* time_ns, uint8_t* flags) {
  ReadLongFrame(part_c, part_b->tail2, SecondTailLength(Bytes(part_b)), can_id, length, data,
                time_ns, flags);
}

// Receive parser: walks one USB transfer, hands complete frames to the driver's handlers and pairs the
// parts of long frames through the state's three rings of waiting parts.
#include "ferrolink/usb/UsbBytes.h"
#include "ferrolink/usb/UsbCodec.h"
#include "ferrolink/usb/UsbFrameFields.h"

using namespace ferrolink_usb;

namespace {

const UsbFrame* AsFrame(const uint8_t* p) { return reinterpret_cast<const UsbFrame*>(p); }
const UsbFrameTail* AsTail(const uint8_t* p) { return reinterpret_cast<const UsbFrameTail*>(p); }

// A slot holds a part exactly while its type is set. A free slot must not pair: its zeroed header
// reads as sequence 0, which our builder never sends but the adapter's parts may well carry.
template <typename Slot>
Slot* FindPart(Slot (&ring)[FERROLINK_USB_RING_SLOTS], unsigned sequence) {
  for (Slot& slot : ring) {
    const uint8_t* s = Bytes(&slot);
    if (FrameType(s) != 0 && FrameSequence(s) == sequence) return &slot;
  }
  return nullptr;
}

// Overwrites the ring's oldest slot with the part (the length rules already bound its size by the
// slot's and by the bytes left in the transfer) and clears what the slot held beyond it.
template <typename Slot>
void StorePart(Slot (&ring)[FERROLINK_USB_RING_SLOTS], uint8_t* index, const uint8_t* part,
               uint32_t size) {
  uint8_t* slot = Bytes(&ring[*index % FERROLINK_USB_RING_SLOTS]);
  if (size > sizeof(Slot)) size = sizeof(Slot);
  CopyBytes(slot, part, size);
  ZeroBytes(slot + size, sizeof(Slot) - size);
  *index = static_cast<uint8_t>((*index + 1u) % FERROLINK_USB_RING_SLOTS);
}

template <typename Slot>
void FreeSlot(Slot* slot) {
  ZeroBytes(slot, sizeof(Slot));
}

// Size of a frame of type 9, 10 or 12 when it obeys its length rule, else 0. Header bytes are read
// only inside the transfer.
uint32_t FrameSize(const uint8_t* f, uint32_t remaining) {
  if (remaining < 3) return 0;
  const uint32_t length = DataLength(f);
  if (length > FERROLINK_USB_MAX_DATA || remaining < length + FERROLINK_USB_HEADER_SIZE) return 0;
  return length + FERROLINK_USB_HEADER_SIZE;
}

// The same for a part B.
uint32_t TailSize(const uint8_t* f, uint32_t remaining) {
  if (remaining < FERROLINK_USB_TAIL_HEAD) return 0;
  const uint32_t second = SecondTailLength(f);
  if (FirstTailLength(f) > FERROLINK_USB_MAX_TAIL || second > FERROLINK_USB_MAX_TAIL) return 0;
  const uint32_t size = FERROLINK_USB_TAIL_HEAD + FERROLINK_USB_MAX_TAIL + second;
  return remaining < size ? 0 : size;
}

class Walk {
 public:
  Walk(void* ctx, UsbCodecState* state) : ctx_(ctx), state_(state), h_(state->handlers) {}

  // Each step handles the frame at f and gives its size, or 0 when it is malformed; result_ takes the
  // frame or event handler's result.
  uint32_t Single(const uint8_t* f, uint32_t remaining) {
    const uint32_t size = FrameSize(f, remaining);
    if (size == 0) return 0;
    ReportStatus(f);
    h_->frame_status(ctx_, f[14]);
    result_ = h_->single_frame(ctx_, AsFrame(f));
    return size;
  }

  uint32_t PartA(const uint8_t* f, uint32_t remaining) {
    const uint32_t size = FrameSize(f, remaining);
    if (size == 0) return 0;
    const unsigned sequence = FrameSequence(f);
    UsbFrameTail* b = FindPart(state_->part_b, sequence);
    if (b != nullptr && Complete(f, Bytes(b), sequence)) {
      FreeSlot(b);
    } else {
      StorePart(state_->part_a, &state_->part_a_index, f, size);
    }
    return size;
  }

  uint32_t PartB(const uint8_t* f, uint32_t remaining) {
    const uint32_t size = TailSize(f, remaining);
    if (size == 0) return 0;
    const unsigned sequence = FrameSequence(f);
    UsbFrame* a = FindPart(state_->part_a, sequence);
    if (a != nullptr && Complete(Bytes(a), f, sequence)) {
      FreeSlot(a);
    } else {
      StorePart(state_->part_b, &state_->part_b_index, f, size);
    }
    return size;
  }

  uint32_t PartC(const uint8_t* f, uint32_t remaining) {
    const unsigned sequence = FrameSequence(f);
    UsbFrame* a = FindPart(state_->part_a, sequence);
    UsbFrameTail* b = FindPart(state_->part_b, sequence);
    const uint32_t size = FrameSize(f, remaining);
    if (size == 0) return 0;
    if (a != nullptr && b != nullptr) {
      ThreeParts(Bytes(a), Bytes(b), f);
      FreeSlot(a);
      FreeSlot(b);
    } else {
      StorePart(state_->part_c, &state_->part_c_index, f, size);
    }
    return size;
  }

  // A status frame ends the walk with 0 whatever its handlers say. Its byte 14 must lie in the
  // transfer like any header byte the walk reads.
  bool Status(const uint8_t* f, uint32_t remaining) {
    if (remaining < FERROLINK_USB_HEADER_SIZE) return false;
    h_->status_report(ctx_, f[3], 0, StatusFlags(f));
    h_->frame_status(ctx_, f[14]);
    return true;
  }

  int32_t result() const { return result_; }

 private:
  void ReportStatus(const uint8_t* part) {
    if (StatusRides(part)) h_->status_report(ctx_, part[3], 0, StatusFlags(part));
  }

  // Part A and part B of one sequence have met. Without a second tail they make one frame; with one,
  // two frames once the part C is in its ring. False while that part C has still to come.
  bool Complete(const uint8_t* a, const uint8_t* b, unsigned sequence) {
    if (SecondTailLength(b) == 0) {
      TwoParts(a, b);
      return true;
    }
    UsbFrame* c = FindPart(state_->part_c, sequence);
    if (c == nullptr) return false;
    ThreeParts(a, b, Bytes(c));
    FreeSlot(c);
    return true;
  }

  void TwoParts(const uint8_t* a, const uint8_t* b) {
    ReportStatus(a);
    h_->frame_status(ctx_, a[14]);
    result_ = h_->two_part_frame(ctx_, AsFrame(a), AsTail(b));
  }

  void ThreeParts(const uint8_t* a, const uint8_t* b, const uint8_t* c) {
    ReportStatus(a);
    ReportStatus(c);
    h_->frame_status(ctx_, a[14]);
    result_ = h_->three_part_frame(ctx_, AsFrame(a), AsTail(b), AsFrame(c));
  }

  void* ctx_;
  UsbCodecState* state_;
  const UsbRxHandlers* h_;
  int32_t result_ = 0;
};

}  // namespace

void ferrolink_usb_set_rx_handlers(const UsbRxHandlers* handlers, UsbCodecState* state) {
  state->handlers = handlers;
}

int32_t ferrolink_usb_manage_frame_rx(void* ctx, const uint8_t* transfer, uint32_t length,
                                      UsbCodecState* state) {
  if (state->handlers == nullptr) return -1;
  Walk walk(ctx, state);
  uint32_t pos = 0;
  // A last single byte carries no frame and is ignored.
  while (length - pos >= 2 && walk.result() == 0) {
    const uint8_t* f = transfer + pos;
    const uint32_t remaining = length - pos;
    uint32_t size = 0;
    switch (FrameType(f)) {
      case FERROLINK_USB_TYPE_SINGLE:
        size = walk.Single(f, remaining);
        break;
      case FERROLINK_USB_TYPE_PART_A:
        size = walk.PartA(f, remaining);
        break;
      case FERROLINK_USB_TYPE_PART_B:
        size = walk.PartB(f, remaining);
        break;
      case FERROLINK_USB_TYPE_PART_C:
        size = walk.PartC(f, remaining);
        break;
      case FERROLINK_USB_TYPE_STATUS:
        if (!walk.Status(f, remaining)) break;
        return 0;
      case FERROLINK_USB_TYPE_EVENT:
        return state->handlers->event(ctx);
      default:
        break;
    }
    if (size == 0) return state->handlers->malformed(ctx);
    pos += size;
  }
  return walk.result();
}

// Hand-built USB frames and a recording handler table for the codec's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ferrolink/usb/UsbCodec.h"

namespace usbtest {

using Bytes = std::vector<uint8_t>;

// Data byte i of a frame built with seed s is s + i, so every frame's bytes are told apart.
inline Bytes Pattern(uint8_t seed, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
  return b;
}

struct Header {
  unsigned type = FERROLINK_USB_TYPE_SINGLE;
  unsigned sequence = 1;
  unsigned length = 0;       // byte 2 bits 0-5 as sent, valid or not
  uint8_t seed = 0;          // data pattern
  uint8_t frame_status = 0;  // byte 14
  bool status = false;       // byte 1 bit 2 with status_value in byte 3
  uint8_t status_value = 0;
  uint8_t status_flags = 0;  // byte 1 bits 3-5 as they travel
  bool fd = true;
  uint32_t can_id = 0x123;
  uint64_t time_us = 0;
};

// A frame of type 9, 10, 12 (or any other type for malformed input): header and `length` data bytes,
// at most 48 of which are present.
inline Bytes Frame(const Header& h) {
  Bytes f(15, 0);
  f[0] = static_cast<uint8_t>((h.type & 0x0F) | ((h.sequence & 1) << 7));
  f[1] = static_cast<uint8_t>(((h.sequence >> 1) & 3) | (h.status ? 0x04 : 0) | (h.status_flags & 0x38) |
                              (h.fd ? 0x40 : 0));
  f[2] = static_cast<uint8_t>(h.length & 0x3F);
  f[3] = h.status_value;
  for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<uint8_t>(h.can_id >> (8 * i));
  for (int i = 0; i < 6; ++i) f[8 + i] = static_cast<uint8_t>(h.time_us >> (8 * i));
  f[14] = h.frame_status;
  Bytes data = Pattern(h.seed, h.length > 48 ? 48 : h.length);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

inline Bytes Single(unsigned sequence, unsigned length, uint8_t seed) {
  Header h;
  h.sequence = sequence;
  h.length = length;
  h.seed = seed;
  return Frame(h);
}

inline Bytes Part(unsigned type, unsigned sequence, uint8_t seed, unsigned length = 48) {
  Header h;
  h.type = type;
  h.sequence = sequence;
  h.length = length;
  h.seed = seed;
  return Frame(h);
}

// A part B with the given tail lengths; the first tail always fills bytes 4-19.
inline Bytes PartB(unsigned sequence, unsigned tail1, unsigned tail2, uint8_t seed1, uint8_t seed2) {
  Bytes f(20, 0);
  f[0] = static_cast<uint8_t>(FERROLINK_USB_TYPE_PART_B | ((sequence & 1) << 7));
  f[1] = static_cast<uint8_t>((sequence >> 1) & 3);
  f[2] = static_cast<uint8_t>((tail1 & 3) << 6);
  f[3] = static_cast<uint8_t>(((tail1 >> 2) & 7) | ((tail2 & 0x1F) << 3));
  Bytes t1 = Pattern(seed1, tail1 > 16 ? 16 : tail1);
  std::copy(t1.begin(), t1.end(), f.begin() + 4);
  Bytes t2 = Pattern(seed2, tail2);
  f.insert(f.end(), t2.begin(), t2.end());
  return f;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One CAN frame as the readers give it back.
struct CanFrame {
  uint32_t can_id = 0;
  Bytes data;
  uint64_t time_ns = 0;
  bool fd = false;
  uint8_t flags = 0;
  bool operator==(const CanFrame& o) const {
    return can_id == o.can_id && data == o.data && time_ns == o.time_ns && fd == o.fd &&
           flags == o.flags;
  }
};

// Handlers that log every call in order ("single", "two", "three", "event", "malformed",
// "frame_status 7", "status 5 000" with flags 0, 1, 2) and decode the frames through the readers.
// Each frame or event handler returns `result`; status handlers return `status_result`.
class Recorder {
 public:
  Recorder() {
    table_.single_frame = &SingleFrame;
    table_.two_part_frame = &TwoPartFrame;
    table_.three_part_frame = &ThreePartFrame;
    table_.event = &Event;
    table_.frame_status = &FrameStatus;
    table_.status_report = &StatusReport;
    table_.malformed = &Malformed;
  }

  const UsbRxHandlers* table() const { return &table_; }

  std::vector<std::string> log;
  std::vector<CanFrame> frames;
  int32_t result = 0;
  int32_t status_result = 0;
  int32_t malformed_result = -7;

 private:
  static Recorder* Self(void* ctx) { return static_cast<Recorder*>(ctx); }

  static CanFrame Decoded(uint32_t id, uint8_t length, const uint8_t* data, uint64_t ts, bool fd,
                          uint8_t flags) {
    CanFrame f;
    f.can_id = id;
    f.data.assign(data, data + length);
    f.time_ns = ts;
    f.fd = fd;
    f.flags = flags;
    return f;
  }

  static int32_t SingleFrame(void* ctx, const UsbFrame* frame) {
    uint32_t id = 0;
    uint8_t length = 0, data[64] = {}, flags = 0;
    uint64_t ts = 0;
    ferrolink_usb_get_single_frame_data(frame, &id, &length, data, &ts, &flags);
    Self(ctx)->frames.push_back(Decoded(id, length, data, ts, ferrolink_usb_is_frame_fd(frame), flags));
    Self(ctx)->log.push_back("single");
    return Self(ctx)->result;
  }

  static int32_t TwoPartFrame(void* ctx, const UsbFrame* a, const UsbFrameTail* b) {
    uint32_t id = 0;
    uint8_t length = 0, data[64] = {}, flags = 0;
    uint64_t ts = 0;
    ferrolink_usb_get_a_frame_data(a, b, &id, &length, data, &ts, &flags);
    Self(ctx)->frames.push_back(Decoded(id, length, data, ts, ferrolink_usb_is_frame_fd(a), flags));
    Self(ctx)->log.push_back("two");
    return Self(ctx)->result;
  }

  static int32_t ThreePartFrame(void* ctx, const UsbFrame* a, const UsbFrameTail* b,
                                const UsbFrame* c) {
    uint32_t id = 0;
    uint8_t length = 0, data[64] = {}, flags = 0;
    uint64_t ts = 0;
    ferrolink_usb_get_a_frame_data(a, b, &id, &length, data, &ts, &flags);
    Self(ctx)->frames.push_back(Decoded(id, length, data, ts, ferrolink_usb_is_frame_fd(a), flags));
    ferrolink_usb_get_c_frame_data(c, b, &id, &length, data, &ts, &flags);
    Self(ctx)->frames.push_back(Decoded(id, length, data, ts, ferrolink_usb_is_frame_fd(c), flags));
    Self(ctx)->log.push_back("three");
    return Self(ctx)->result;
  }

  static int32_t Event(void* ctx) {
    Self(ctx)->log.push_back("event");
    return Self(ctx)->result;
  }

  static int32_t FrameStatus(void* ctx, uint8_t status) {
    Self(ctx)->log.push_back("frame_status " + std::to_string(status));
    return Self(ctx)->status_result;
  }

  static int32_t StatusReport(void* ctx, uint8_t value, uint32_t reserved, UsbStatusFlags flags) {
    Self(ctx)->log.push_back("status " + std::to_string(value) + " " + std::to_string(flags.flag0) +
                             std::to_string(flags.flag1) + std::to_string(flags.flag2) +
                             (reserved != 0 ? " reserved!" : ""));
    return Self(ctx)->status_result;
  }

  static int32_t Malformed(void* ctx) {
    Self(ctx)->log.push_back("malformed");
    return Self(ctx)->malformed_result;
  }

  UsbRxHandlers table_{};
};

}  // namespace usbtest

/* The Ferrolink adapter's USB frame layouts and the codec's per-adapter state.
 *
 * CAN and CAN FD frames travel between the adapter's kernel driver and the adapter as USB frames: a
 * 15-byte header and up to 48 data bytes. A CAN FD frame longer than 48 bytes travels as a part A
 * (type 10, its first 48 bytes) and a part B (type 11, the rest); the adapter may also send a part C
 * (type 12), whose tail rides in the same part B. The parts of one long frame share a 3-bit sequence.
 *
 * The layouts are byte arrays with single-byte alignment, read and written field by field through the
 * codec's byte helpers, so they are the same on the 32-bit controller and a 64-bit PC. Multi-byte fields
 * are little-endian.
 *
 * This header is plain C and needs only <stdint.h>, so the driver can include it in kernel code.
 */
#ifndef FERROLINK_USB_USBFRAME_H
#define FERROLINK_USB_USBFRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frame types, byte 0 bits 0-3. Every other value is invalid. */
enum {
  FERROLINK_USB_TYPE_SINGLE = 9,
  FERROLINK_USB_TYPE_PART_A = 10,
  FERROLINK_USB_TYPE_PART_B = 11,
  FERROLINK_USB_TYPE_PART_C = 12,
  FERROLINK_USB_TYPE_STATUS = 14,
  FERROLINK_USB_TYPE_EVENT = 15
};

enum {
  FERROLINK_USB_HEADER_SIZE = 15,
  FERROLINK_USB_MAX_DATA = 48,     /* data bytes of one USB frame */
  FERROLINK_USB_TAIL_HEAD = 4,     /* header bytes of a part B */
  FERROLINK_USB_MAX_TAIL = 16,     /* bytes of one tail */
  FERROLINK_USB_RING_SLOTS = 8
};

/* Bits of the driver's one-byte flags argument that the codec carries. */
enum {
  FERROLINK_USB_FLAG_BIT1 = 0x02, /* byte 1 bit 7 */
  FERROLINK_USB_FLAG_FD = 0x04    /* CAN FD frame, byte 1 bit 6 */
};

/* One CAN frame, or the first part (A or C) of a long one: 63 bytes at most. */
typedef struct UsbFrame {
  uint8_t type_counter_seq; /* bits 0-3 type, 4-6 frame counter, 7 sequence bit 0 */
  uint8_t flags;            /* bits 0-1 sequence bits 1-2, 2 status rides along, 3 status flag 1,
                               4 status flag 2, 5 status flag 0, 6 CAN FD, 7 flags bit 1 */
  uint8_t length;           /* bits 0-5 data length (0-48); in a part B bits 6-7 carry tail bits */
  uint8_t status_value;     /* read when flags bit 2 is set, and always for type 14 */
  uint8_t can_id[4];        /* the CAN identifier word as the driver passes it */
  uint8_t time_us_low[4];   /* time stamp in microseconds, bits 0-31 */
  uint8_t time_us_high[2];  /* bits 32-47 */
  uint8_t frame_status;     /* per-frame status byte, handed to the driver on receive */
  uint8_t data[FERROLINK_USB_MAX_DATA];
} UsbFrame;

/* The part B of a long frame: its tail, and the tail of a part C of the same sequence: 36 bytes at
 * most. The first tail always takes bytes 4-19, whatever its length. */
typedef struct UsbFrameTail {
  uint8_t type_counter_seq; /* as in UsbFrame; type 11 */
  uint8_t sequence_high;    /* bits 0-1 sequence bits 1-2 */
  uint8_t tail1_low;        /* bits 6-7 first tail length bits 0-1 */
  uint8_t tail_lengths;     /* bits 0-2 first tail length bits 2-4, bits 3-7 second tail length */
  uint8_t tail1[FERROLINK_USB_MAX_TAIL];
  uint8_t tail2[FERROLINK_USB_MAX_TAIL];
} UsbFrameTail;

/* The three status flags as the receive parser hands them on: flag 0 is byte 1 bit 5, flag 1 byte 1
 * bit 3, flag 2 byte 1 bit 4. Passed by value. */
typedef struct UsbStatusFlags {
  unsigned int flag0 : 1;
  unsigned int flag1 : 1;
  unsigned int flag2 : 1;
} UsbStatusFlags;

/* The driver's receive handlers, called by ferrolink_usb_manage_frame_rx with the driver's context
 * first. All seven must be set. The parts passed to the frame handlers lie in the transfer or in a
 * slot of the codec state and are valid only during the call: a handler copies what it keeps, for
 * instance with the readers of UsbCodec.h. */
typedef struct UsbRxHandlers {
  /* A complete type-9 frame. Non-zero ends the walk. */
  int32_t (*single_frame)(void* ctx, const UsbFrame* frame);
  /* A part A with its part B (no second tail). Non-zero ends the walk. */
  int32_t (*two_part_frame)(void* ctx, const UsbFrame* part_a, const UsbFrameTail* part_b);
  /* Parts A, B and C of one sequence: two long frames. Non-zero ends the walk. */
  int32_t (*three_part_frame)(void* ctx, const UsbFrame* part_a, const UsbFrameTail* part_b,
                              const UsbFrame* part_c);
  /* A type-15 frame. The walk ends after it. */
  int32_t (*event)(void* ctx);
  /* Once before each call of the three frame handlers (byte 14 of the single frame or part A), and
   * for a type-14 frame. The result is ignored. */
  int32_t (*frame_status)(void* ctx, uint8_t status);
  /* A status value riding on a single frame, part A or part C when its frame completes, and every
   * type-14 frame. The second argument is always 0. The result is ignored. */
  int32_t (*status_report)(void* ctx, uint8_t value, uint32_t reserved, UsbStatusFlags flags);
  /* Malformed input: an invalid type, a bad length, a frame that does not fit the transfer. Its
   * result ends the walk and is returned, whatever it is. */
  int32_t (*malformed)(void* ctx);
} UsbRxHandlers;

/* The per-adapter state. The driver allocates ferrolink_usb_inst_vars_sz bytes, zeroes them before
 * first use (a zeroed slot is free and the sequence starts from 0) and passes the record to every call
 * that needs it; it must not run two calls on one record at a time. 1308 bytes on the 32-bit
 * controller. */
typedef struct UsbCodecState {
  UsbFrame part_a[FERROLINK_USB_RING_SLOTS]; /* waiting type-10 parts */
  uint8_t part_a_index;                      /* next slot to write, 0-7 */
  UsbFrameTail part_b[FERROLINK_USB_RING_SLOTS];
  uint8_t part_b_index;
  UsbFrame part_c[FERROLINK_USB_RING_SLOTS];
  uint8_t part_c_index;
  const UsbRxHandlers* handlers;
  uint8_t tx_sequence;   /* last sequence sent, 1-7; 0 before the first frame */
  uint8_t frame_counter; /* USB frames built, modulo 256 */
} UsbCodecState;

/* Eight fields written by ferrolink_usb_fill_enable_req, in host order. */
typedef struct EnableRequest {
  uint16_t field[8];
} EnableRequest;

#ifdef __cplusplus
}
#endif

#endif

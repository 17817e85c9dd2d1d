/* The Ferrolink adapter's USB frame codec: exported constants, transmit builders, readers and the
 * receive parser.
 *
 * Linked into the adapter's kernel driver as the relocatable object ferrolink_usb. Every function has C
 * linkage and may run in kernel context: the codec allocates nothing, takes no locks, never sleeps,
 * keeps no state of its own (per-adapter state lives in the driver's UsbCodecState) and calls only a
 * byte copy and a byte-zeroing routine. The driver serialises the calls for one adapter.
 */
#ifndef FERROLINK_USB_USBCODEC_H
#define FERROLINK_USB_USBCODEC_H

#include <stdint.h>

#include "ferrolink/usb/UsbFrame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Exported constants, read-only data of the object. */
extern const uint16_t ferrolink_usb_inst_vars_sz; /* sizeof(UsbCodecState) */
/* Control modes, the values of the Linux CAN control modes. */
extern const uint16_t ferrolink_usb_loopback;
extern const uint16_t ferrolink_usb_listenonly;
extern const uint16_t ferrolink_usb_3_samples;
extern const uint16_t ferrolink_usb_one_shot;
extern const uint16_t ferrolink_usb_berr_reporting;
extern const uint16_t ferrolink_usb_fd;
extern const uint16_t ferrolink_usb_presume_ack;
extern const uint16_t ferrolink_usb_fd_non_iso;
/* The adapter's USB bulk requests; the driver sends them. */
extern const uint8_t ferrolink_usb_breq_get_firm_compa_id;
extern const uint8_t ferrolink_usb_breq_get_app_firm_vers;
extern const uint8_t ferrolink_usb_breq_set_disable;
extern const uint8_t ferrolink_usb_breq_set_enable;
extern const uint8_t ferrolink_usb_breq_get_serial;
extern const uint8_t ferrolink_usb_breq_get_mac;
extern const uint8_t ferrolink_usb_breq_set_bittiming;
extern const uint8_t ferrolink_usb_breq_set_data_bittiming;
extern const uint8_t ferrolink_usb_breq_get_bt_const;
extern const uint8_t ferrolink_usb_breq_get_data_bt_const;
extern const uint8_t ferrolink_usb_breq_get_timestamp;
extern const uint8_t ferrolink_usb_breq_set_timestamp;
extern const uint8_t ferrolink_usb_breq_get_rx_buffer_cap;
extern const uint32_t ferrolink_usb_default_rx_buffer_cap;
extern const uint8_t ferrolink_usb_max_frame_sz; /* header + 48 data bytes */

/* Transmit.
 *
 * The flags byte: bit 2 (FERROLINK_USB_FLAG_FD) marks a CAN FD frame, bit 1 is carried in byte 1 bit 7;
 * no other bit travels. Buffers should start zeroed: the builders leave the status bits, byte 3 and
 * byte 14 (and in a part B the second tail length) as they find them.
 *
 * ferrolink_usb_prepare_frame_tx1 builds the frame, or the part A of a frame longer than 48 bytes, and
 * advances the transmit sequence (1 to 7, never 0) and the frame counter. The time stamp goes out in
 * microseconds, truncated. The data length is at most 64 (CAN FD). Returns 0 when the frame fits one USB
 * frame, 1 when its part B must follow: the driver then calls ferrolink_usb_prepare_frame_tx2 with the
 * same arguments before it builds the next frame, since the part B takes the sequence of its part A.
 * tx2 advances only the frame counter and always returns 0. */
int32_t ferrolink_usb_prepare_frame_tx1(UsbFrame* frame, uint32_t can_id, uint32_t length,
                                        const uint8_t* data, uint64_t time_ns, const uint8_t* flags,
                                        UsbCodecState* state);
int32_t ferrolink_usb_prepare_frame_tx2(UsbFrameTail* frame, uint32_t can_id, uint32_t length,
                                        const uint8_t* data, uint64_t time_ns, const uint8_t* flags,
                                        UsbCodecState* state);
/* Bytes to send: data length + 15 for a frame, second tail length + 20 for a part B; the largest size
 * (63, 36) for null. */
uint32_t ferrolink_usb_get_tx1_size(const UsbFrame* frame);
uint32_t ferrolink_usb_get_tx2_size(const UsbFrameTail* frame);

/* Writes the first n of the eight fields (1, value, 3, 3, word bits 0-15, word bits 16-31, 9, 1) and
 * leaves the others as they were; n of 8 or more writes all. */
void ferrolink_usb_fill_enable_req(EnableRequest* request, uint32_t n, uint16_t value, uint32_t word);

/* Receive readers, for the handlers of UsbRxHandlers. Destinations hold at least 64 bytes. */

/* 1 for a CAN FD frame, else 0. */
int32_t ferrolink_usb_is_frame_fd(const UsbFrame* frame);
/* The first tail length of a part B (type 11, pass it cast to UsbFrame), else the data length. */
uint8_t ferrolink_usb_get_frame_data_len(const UsbFrame* frame);
/* A single frame: id, length (a classic frame reports at most 8, but every data byte is copied), time
 * stamp in nanoseconds, and flags bit 1; the other flag bits stay as the caller had them. */
void ferrolink_usb_get_single_frame_data(const UsbFrame* frame, uint32_t* can_id, uint8_t* length,
                                         uint8_t* data, uint64_t* time_ns, uint8_t* flags);
/* A long frame from part A and the first tail of part B: id, time stamp and flags from part A, the
 * data of both, no classic-frame cap. */
void ferrolink_usb_get_a_frame_data(const UsbFrame* part_a, const UsbFrameTail* part_b,
                                    uint32_t* can_id, uint8_t* length, uint8_t* data,
                                    uint64_t* time_ns, uint8_t* flags);
/* The same from part C and the second tail of part B. */
void ferrolink_usb_get_c_frame_data(const UsbFrame* part_c, const UsbFrameTail* part_b,
                                    uint32_t* can_id, uint8_t* length, uint8_t* data,
                                    uint64_t* time_ns, uint8_t* flags);

/* Receive parser. */

/* Stores the handler table in the state; the table must outlive the state's use. */
void ferrolink_usb_set_rx_handlers(const UsbRxHandlers* handlers, UsbCodecState* state);

/* Walks one USB transfer of frames sent back to back: hands each complete frame to the handlers, keeps
 * the parts of long frames in the state's rings (the eight newest of each kind) until their partners
 * come, in this or a later transfer, and reports status values, events and malformed input. Returns -1
 * when no handler table is set; 0 when the transfer was used up (a last single byte is ignored) or the
 * walk ended at a status frame; the first non-zero result of a frame or event handler, which ends the
 * walk after its frame was consumed; or the malformed handler's result when the walk met malformed
 * input (frames handled before it stay handled, waiting parts stay waiting). */
int32_t ferrolink_usb_manage_frame_rx(void* ctx, const uint8_t* transfer, uint32_t length,
                                      UsbCodecState* state);

#ifdef __cplusplus
}
#endif

#endif

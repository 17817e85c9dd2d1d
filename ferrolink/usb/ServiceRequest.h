/*
 * The service-request buffer shared by fctl and the adapter's kernel driver, and the functions with
 * which the driver reads and writes such a buffer in the calling process's memory.
 *
 * fctl builds a ServiceRequest in its own memory and hands its address to the driver with the
 * private ioctl SIOCDEVPRIVATE + FERROLINK_USB_IOCTL_DIAG. The driver reads the request out of it
 * (marker, length and payload from offset 6 on), sends it to the adapter, and writes the adapter's
 * reply over the same part; the reply's byte count replaces the capacity at offset 0. Layout,
 * little-endian throughout:
 *
 *   offset 0  uint16  request: bytes the caller has room for from offset 6 on (capacity)
 *                     reply:   bytes the driver wrote from offset 6 on
 *   offset 2  uint16  time the driver may wait for the reply, in milliseconds
 *   offset 4  uint8   status flags, 0 in a request; bit 0 send failed, bit 1 receive failed
 *   offset 5  uint8   spare, 0
 *   offset 6  2 bytes marker 0xAA 0xAA
 *   offset 8  uint16  payload length n
 *   offset 10 n bytes payload: service id and parameters, or reply id and reply data
 *
 * A reply payload holds at most capacity - 4 bytes; the caller's buffer holds 6 + capacity bytes and
 * 10 + n for the request.
 *
 * The functions keep no state, allocate nothing, take no locks and call no library routine: every
 * access to the caller's memory goes through the copy callbacks the driver supplies. A callback
 * returns 0 on success and non-zero on failure (the kernel's user-copy routines return the count of
 * bytes not copied); the functions hand that value back unchanged.
 */
#ifndef FERROLINK_USB_SERVICE_REQUEST_H
#define FERROLINK_USB_SERVICE_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FERROLINK_USB_SR_CAPACITY_OFFSET 0
#define FERROLINK_USB_SR_TIMEOUT_OFFSET 2
#define FERROLINK_USB_SR_STATUS_OFFSET 4
#define FERROLINK_USB_SR_SPARE_OFFSET 5
#define FERROLINK_USB_SR_MARKER_OFFSET 6
#define FERROLINK_USB_SR_LENGTH_OFFSET 8
#define FERROLINK_USB_SR_PAYLOAD_OFFSET 10
/* Bytes 0-5: capacity, timeout, status and spare. */
#define FERROLINK_USB_SR_INFO_SIZE 6
/* Marker and length in front of a payload. */
#define FERROLINK_USB_SR_FRAME_OVERHEAD 4
#define FERROLINK_USB_SR_MARKER_BYTE 0xAA
#define FERROLINK_USB_SR_STATUS_SEND_FAILED 0x01
#define FERROLINK_USB_SR_STATUS_RECEIVE_FAILED 0x02

/* Room for the largest payload fctl sends, a blink test of 9000 bytes. */
#define FERROLINK_USB_SR_MAX_PAYLOAD 9000

typedef struct ServiceRequest {
  uint8_t bytes[FERROLINK_USB_SR_PAYLOAD_OFFSET + FERROLINK_USB_SR_MAX_PAYLOAD];
} ServiceRequest;

/* Private ioctl numbers, added to SIOCDEVPRIVATE. */
#define FERROLINK_USB_IOCTL_DIAG 2       /* a ServiceRequest */
#define FERROLINK_USB_IOCTL_BUSUTIL 3    /* one byte of bus load */
#define FERROLINK_USB_IOCTL_IFPROT 0xFE  /* a further sub-code; unused here */

extern const uint8_t ferrolink_usb_ioctl_diag;
extern const uint8_t ferrolink_usb_ioctl_busutil;
extern const uint8_t ferrolink_usb_ioctl_ifprot;

/* (destination in the driver's memory, source in the caller's memory, byte count) */
typedef unsigned long (*ferrolink_usb_copy_in_fn)(void *to, const void *from, unsigned long count);
/* (destination in the caller's memory, source in the driver's memory, byte count) */
typedef unsigned long (*ferrolink_usb_copy_out_fn)(void *to, const void *from, unsigned long count);

/* Payload length + 4 from the marker and length at offset 6; 0 when the copy fails or the marker is
 * not 0xAA 0xAA, which means there is no valid request. */
uint16_t ferrolink_usb_get_ioctl_tx_len(const void *user_buffer, ferrolink_usb_copy_in_fn copy_in);

/* Capacity (offset 0) and timeout (offset 2); both 0 when the copy fails. Returns the copy's
 * result. */
unsigned long ferrolink_usb_fill_ioctl_rx_info(const void *user_buffer, uint16_t *capacity,
                                               uint16_t *timeout_ms, ferrolink_usb_copy_in_fn copy_in);

/* Copies count bytes from offset 6 on (marker, length, payload) into tx. Returns the copy's result. */
unsigned long ferrolink_usb_fill_ioctl_tx_data(const void *user_buffer, void *tx, uint16_t count,
                                               ferrolink_usb_copy_in_fn copy_in);

/* Writes count reply bytes (marker, length, payload) at offset 6 and, only when that succeeds, count
 * as the uint16 at offset 0. Returns the failing copy's result, else the second copy's. The driver
 * keeps count within the capacity. */
unsigned long ferrolink_usb_fill_ioctl_rx_data(void *user_buffer, const void *rx, uint16_t count,
                                               ferrolink_usb_copy_out_fn copy_out);

/* Read bytes 0-5, set status bit 0 (send failed) or bit 1 (receive failed), write them back.
 * Capacity, timeout, spare and the other status bit keep their values, so an error may be flagged
 * before or after the reply is written. Returns the read's result when it fails (nothing is
 * written), else the write's. */
unsigned long ferrolink_usb_fill_ioctl_tx_error(void *user_buffer, ferrolink_usb_copy_in_fn copy_in,
                                                ferrolink_usb_copy_out_fn copy_out);
unsigned long ferrolink_usb_fill_ioctl_rx_error(void *user_buffer, ferrolink_usb_copy_in_fn copy_in,
                                                ferrolink_usb_copy_out_fn copy_out);

#ifdef __cplusplus
}
#endif

#endif

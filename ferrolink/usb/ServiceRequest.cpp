/* Service-request buffer functions of the adapter's frame codec. Freestanding: no library calls, no
 * state; the caller's memory is reached only through the driver's copy callbacks. */
#include "ferrolink/usb/ServiceRequest.h"

// Moves a service request and its reply between the caller's buffer and the driver, with small
// local arrays holding the header fields while they are decoded or changed. The frame size from
// ferrolink_usb_get_ioctl_tx_len is the count that ferrolink_usb_fill_ioctl_tx_data takes to fetch
// the frame. Capacity and timeout must be read before the reply is stored, because the reply's
// byte count overwrites the capacity.
const uint8_t ferrolink_usb_ioctl_diag = FERROLINK_USB_IOCTL_DIAG;
const uint8_t ferrolink_usb_ioctl_busutil = FERROLINK_USB_IOCTL_BUSUTIL;
const uint8_t ferrolink_usb_ioctl_ifprot = FERROLINK_USB_IOCTL_IFPROT;

// Assembles the value from single bytes, so neither host byte order nor alignment matters: 0x34
// 0x12 gives 0x1234.
static uint16_t load_le16(const uint8_t *p) { return (uint16_t)(p[0] | ((uint16_t)p[1] << 8)); }

uint16_t ferrolink_usb_get_ioctl_tx_len(const void *user_buffer, ferrolink_usb_copy_in_fn copy_in) {
  uint8_t head[FERROLINK_USB_SR_FRAME_OVERHEAD];
  if (copy_in(head, (const uint8_t *)user_buffer + FERROLINK_USB_SR_MARKER_OFFSET, sizeof head) != 0) {
    return 0;
  }
  if (head[0] != FERROLINK_USB_SR_MARKER_BYTE || head[1] != FERROLINK_USB_SR_MARKER_BYTE) return 0;
  // The sum covers marker and length too: a payload of 3 bytes gives 7, an empty one 4.
  return (uint16_t)(load_le16(head + 2) + FERROLINK_USB_SR_FRAME_OVERHEAD);
}

unsigned long ferrolink_usb_fill_ioctl_rx_info(const void *user_buffer, uint16_t *capacity,
                                               uint16_t *timeout_ms, ferrolink_usb_copy_in_fn copy_in) {
  uint8_t info[FERROLINK_USB_SR_INFO_SIZE];
  unsigned long result = copy_in(info, user_buffer, sizeof info);
  // After a failed copy the local bytes may be unset, so they are not decoded.
  if (result != 0) {
    *capacity = 0;
    *timeout_ms = 0;
    return result;
  }
  *capacity = load_le16(info + FERROLINK_USB_SR_CAPACITY_OFFSET);
  *timeout_ms = load_le16(info + FERROLINK_USB_SR_TIMEOUT_OFFSET);
  return 0;
}

unsigned long ferrolink_usb_fill_ioctl_tx_data(const void *user_buffer, void *tx, uint16_t count,
                                               ferrolink_usb_copy_in_fn copy_in) {
  return copy_in(tx, (const uint8_t *)user_buffer + FERROLINK_USB_SR_MARKER_OFFSET, count);
}

unsigned long ferrolink_usb_fill_ioctl_rx_data(void *user_buffer, const void *rx, uint16_t count,
                                               ferrolink_usb_copy_out_fn copy_out) {
  uint8_t length[2];
  unsigned long result = copy_out((uint8_t *)user_buffer + FERROLINK_USB_SR_MARKER_OFFSET, rx, count);
  if (result != 0) return result;
  // Low byte first: a count of 0x0102 is stored as 0x02 0x01.
  length[0] = (uint8_t)count;
  length[1] = (uint8_t)(count >> 8);
  return copy_out((uint8_t *)user_buffer + FERROLINK_USB_SR_CAPACITY_OFFSET, length, sizeof length);
}

// Reads, changes and rewrites all six bytes. The OR lets both errors accumulate: 0x01 already set,
// then 0x02, gives 0x03. When called after a stored reply, it writes back the reply's count, not
// the original capacity.
static unsigned long set_status_bit(void *user_buffer, uint8_t bit, ferrolink_usb_copy_in_fn copy_in,
                                    ferrolink_usb_copy_out_fn copy_out) {
  uint8_t info[FERROLINK_USB_SR_INFO_SIZE];
  unsigned long result = copy_in(info, user_buffer, sizeof info);
  if (result != 0) return result;
  info[FERROLINK_USB_SR_STATUS_OFFSET] = (uint8_t)(info[FERROLINK_USB_SR_STATUS_OFFSET] | bit);
  return copy_out(user_buffer, info, sizeof info);
}

unsigned long ferrolink_usb_fill_ioctl_tx_error(void *user_buffer, ferrolink_usb_copy_in_fn copy_in,
                                                ferrolink_usb_copy_out_fn copy_out) {
  return set_status_bit(user_buffer, FERROLINK_USB_SR_STATUS_SEND_FAILED, copy_in, copy_out);
}

unsigned long ferrolink_usb_fill_ioctl_rx_error(void *user_buffer, ferrolink_usb_copy_in_fn copy_in,
                                                ferrolink_usb_copy_out_fn copy_out) {
  return set_status_bit(user_buffer, FERROLINK_USB_SR_STATUS_RECEIVE_FAILED, copy_in, copy_out);
}

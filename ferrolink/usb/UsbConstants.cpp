// The codec's exported constants, read-only data of the object.
#include "ferrolink/usb/UsbCodec.h"

// The driver allocates the state with this size, so it follows the layout: 1308 bytes on the
// controller, more where pointers are wider.
const uint16_t ferrolink_usb_inst_vars_sz = sizeof(UsbCodecState);

const uint16_t ferrolink_usb_loopback = 0x01;
const uint16_t ferrolink_usb_listenonly = 0x02;
const uint16_t ferrolink_usb_3_samples = 0x04;
const uint16_t ferrolink_usb_one_shot = 0x08;
const uint16_t ferrolink_usb_berr_reporting = 0x10;
const uint16_t ferrolink_usb_fd = 0x20;
const uint16_t ferrolink_usb_presume_ack = 0x40;
const uint16_t ferrolink_usb_fd_non_iso = 0x80;

const uint8_t ferrolink_usb_breq_get_firm_compa_id = 0x20;
const uint8_t ferrolink_usb_breq_get_app_firm_vers = 0x21;
const uint8_t ferrolink_usb_breq_set_disable = 0x22;
const uint8_t ferrolink_usb_breq_set_enable = 0x23;
const uint8_t ferrolink_usb_breq_get_serial = 0x24;
const uint8_t ferrolink_usb_breq_get_mac = 0x25;
const uint8_t ferrolink_usb_breq_set_bittiming = 0x26;
const uint8_t ferrolink_usb_breq_set_data_bittiming = 0x27;
const uint8_t ferrolink_usb_breq_get_bt_const = 0x28;
const uint8_t ferrolink_usb_breq_get_data_bt_const = 0x29;
const uint8_t ferrolink_usb_breq_get_timestamp = 0x2A;
const uint8_t ferrolink_usb_breq_set_timestamp = 0x2B;
const uint8_t ferrolink_usb_breq_get_rx_buffer_cap = 0x2C;

const uint32_t ferrolink_usb_default_rx_buffer_cap = 1024;
const uint8_t ferrolink_usb_max_frame_sz = FERROLINK_USB_HEADER_SIZE + FERROLINK_USB_MAX_DATA;

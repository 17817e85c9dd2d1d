// Compiled (syntax only) by the 32-bit ARM cross compiler: the layouts the driver on the controller
// allocates and exchanges with the adapter.
#include <stddef.h>

#include "ferrolink/usb/UsbFrame.h"

static_assert(sizeof(void*) == 4, "the controller is 32-bit");
static_assert(sizeof(UsbFrame) == 63 && alignof(UsbFrame) == 1, "USB frame");
static_assert(sizeof(UsbFrameTail) == 36 && alignof(UsbFrameTail) == 1, "part B");
static_assert(offsetof(UsbCodecState, handlers) == 1300, "handler table pointer");
static_assert(sizeof(UsbCodecState) == 1308, "per-adapter state allocated by the driver");
static_assert(sizeof(EnableRequest) == 16, "enable request");

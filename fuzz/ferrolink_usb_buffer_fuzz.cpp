// Fuzzes the six service-request buffer functions on arbitrary caller buffers, with copy callbacks
// that fail where the input says, and checks what they promise: nothing outside the buffer is
// touched, a failed read writes nothing, a failed first reply copy leaves the count alone, and the
// error flags keep the other header bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ferrolink/usb/ServiceRequest.h"

namespace {

uint32_t gFailMask = 0;  // bit i: the i-th copy of one call fails
int gCall = 0;

unsigned long Copy(void* to, const void* from, unsigned long count) {
  const int call = gCall++;
  if (call < 32 && (gFailMask >> call & 1u) != 0) return count == 0 ? 1 : count;
  std::memcpy(to, from, count);
  return 0;
}

void Begin(uint32_t mask) {
  gFailMask = mask;
  gCall = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t mask = data[0] | data[1] << 8;
  const size_t room = 10 + data[2] * 4u;  // the caller's buffer: at least the header
  std::vector<uint8_t> buffer(room, 0);
  std::memcpy(buffer.data(), data + 3, std::min(room, size - 3));
  const std::vector<uint8_t> original = buffer;

  Begin(mask);
  const uint16_t tx = ferrolink_usb_get_ioctl_tx_len(buffer.data(), Copy);
  if (tx != 0 && (buffer[6] != 0xAA || buffer[7] != 0xAA)) std::abort();

  Begin(mask);
  uint16_t capacity = 1, timeout = 1;
  if (ferrolink_usb_fill_ioctl_rx_info(buffer.data(), &capacity, &timeout, Copy) != 0 && (capacity | timeout) != 0) {
    std::abort();
  }

  if (tx != 0 && 6u + tx <= room) {
    std::vector<uint8_t> request(tx);
    Begin(mask);
    if (ferrolink_usb_fill_ioctl_tx_data(buffer.data(), request.data(), tx, Copy) == 0 &&
        std::memcmp(request.data(), buffer.data() + 6, tx) != 0) {
      std::abort();
    }
  }

  const uint16_t replyCount = static_cast<uint16_t>(std::min<size_t>(room - 6, size));
  Begin(mask >> 4);
  const bool firstFails = (mask >> 4 & 1u) != 0;
  ferrolink_usb_fill_ioctl_rx_data(buffer.data(), data, replyCount, Copy);
  if (firstFails && std::memcmp(buffer.data(), original.data(), 2) != 0) std::abort();

  const std::vector<uint8_t> before = buffer;
  Begin(mask >> 8);
  const bool readFails = (mask >> 8 & 1u) != 0;
  const bool receive = (data[0] & 0x80) != 0;
  if (receive) {
    ferrolink_usb_fill_ioctl_rx_error(buffer.data(), Copy, Copy);
  } else {
    ferrolink_usb_fill_ioctl_tx_error(buffer.data(), Copy, Copy);
  }
  for (size_t i = 0; i < room; ++i) {
    if (i == 4) continue;
    if (buffer[i] != before[i]) std::abort();
  }
  if (readFails && buffer[4] != before[4]) std::abort();
  if ((buffer[4] & before[4]) != before[4]) std::abort();
  return 0;
}

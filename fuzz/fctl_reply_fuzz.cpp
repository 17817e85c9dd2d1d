// Fuzzes how fctl judges what the adapter's driver leaves in a service-request buffer: the link's
// judging and every request's reply check and extraction, on arbitrary driver buffers. A stand-in
// system answers each ioctl by writing the next input bytes over the buffer. Every result must be a
// code of the tool's table or a device code (1 to 255).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "AdapterLink.h"
#include "ResultCodes.h"
#include "ServiceRequests.h"
#include "fctl_refusing_link_system.h"

namespace {

// The driver: the next chunk of input (length byte, fail byte, then bytes) written over the buffer.
class FuzzedDriver final : public FctlRefusingLinkSystem {
 public:
  FuzzedDriver(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Socket(int, int, int) override { return 3; }
  int SetSockOpt(int, int, int, const void*, socklen_t) override { return 0; }
  int Ioctl(int, unsigned long, void* argument) override {
    auto* request = static_cast<ifreq*>(argument);
    auto* buffer = reinterpret_cast<uint8_t*>(request->ifr_data);
    if (used_ + 2 > size_) return -1;
    const size_t length = std::min<size_t>(data_[used_], size_ - used_ - 2);
    const bool fail = (data_[used_ + 1] & 0x0F) == 0;
    std::memcpy(buffer, data_ + used_ + 2, length);
    used_ += 2 + length;
    return fail ? -1 : 0;
  }
  int Bind(int, const sockaddr*, socklen_t) override { return 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

void Check(int32_t code) {
  static const std::set<int32_t> kTool = {0, -1, -8, -605, -134, -1015, -1016, -1007, -1008, -1009, -1010};
  if (kTool.count(code) == 0 && (code < 1 || code > 255)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDriver driver(data, size);
  nFctl::AdapterLink link("fuzz", false, driver);
  nFctl::DeviceInfo info;
  nFctl::DeviceStatus status;
  uint8_t first = 0, second = 0;
  bool flag = false;
  uint8_t sector[64] = {};
  Check(nFctl::RequestPresenceCheck(link));
  Check(nFctl::RequestModeStatus(link, first, second));
  Check(nFctl::RequestDeviceInfo(link, info));
  Check(nFctl::RequestDeviceStatus(link, status));
  Check(nFctl::RequestBlink(link, 9));
  Check(nFctl::RequestErase(link, 3));
  Check(nFctl::RequestFlashData(link, sector, 1, sizeof sector));
  Check(nFctl::RequestValidate(link, flag));
  Check(nFctl::RequestGetShortCircuitDetection(link, flag));
  Check(nFctl::RequestSetName(link, "fuzz"));
  ServiceRequest raw{};
  uint32_t replyLength = 0;
  Check(nFctl::SendServiceRequest(link, 0xB0, raw, 0xFFFF, replyLength, 100));
  if (replyLength > sizeof raw.bytes - 10) std::abort();
  // The codes all have a message or the unknown form.
  if (nFctl::ResultCodeText(-1010).empty()) std::abort();
  return 0;
}

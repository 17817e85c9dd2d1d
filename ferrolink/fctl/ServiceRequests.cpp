/*
 * Builds the adapter's service requests and decodes their replies. Each request function fills a
 * payload whose first byte is the service id, and Exchange adds the header, sends it over the link
 * and checks the reply. The reply lands in the buffer that held the request, so payload and reply
 * share one offset. Transport errors and adapter refusals come back as non-zero codes, and decoded
 * values are written only after a reply has passed the checks. The functions at the end do the
 * same with a buffer the caller supplies.
 */
#include "ServiceRequests.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ByteOrder.h"

namespace nFctl {

namespace {

constexpr uint8_t kNegativeReplyId = 0x7F;
constexpr uint16_t kShortTimeoutMs = 100;
constexpr uint16_t kLongTimeoutMs = 8000;
constexpr uint32_t kMaxFlashPayload = 8202;
constexpr uint32_t kMaxBlinkPayload = 9000;
constexpr size_t kMaxNameUnits = 32;

// The sum wraps at eight bits: 0xB1 is answered by 0xF1, but 0xC6 by 0x06.
uint8_t ReplyIdOf(uint8_t serviceId) { return static_cast<uint8_t>(serviceId + 0x40); }

void FillHeader(ServiceRequest& request, uint16_t payloadLength, uint16_t capacity, uint16_t timeoutMs) {
  uint8_t* b = request.bytes;
  StoreLE16(b + FERROLINK_USB_SR_CAPACITY_OFFSET, capacity);
  StoreLE16(b + FERROLINK_USB_SR_TIMEOUT_OFFSET, timeoutMs);
  b[FERROLINK_USB_SR_MARKER_OFFSET] = FERROLINK_USB_SR_MARKER_BYTE;
  b[FERROLINK_USB_SR_MARKER_OFFSET + 1] = FERROLINK_USB_SR_MARKER_BYTE;
  StoreLE16(b + FERROLINK_USB_SR_LENGTH_OFFSET, payloadLength);
}

int32_t Exchange(AdapterLink& link, ServiceRequest& request, uint16_t payloadLength, uint16_t capacity,
                 uint16_t timeoutMs, uint32_t& replyLength) {
  FillHeader(request, payloadLength, capacity, timeoutMs);
  // Taken before the exchange, because the reply overwrites the request's id.
  const uint8_t expected = ReplyIdOf(request.bytes[FERROLINK_USB_SR_PAYLOAD_OFFSET]);
  const int32_t result = link.Transact(request, replyLength);
  if (result != 0) return result;
  return CheckServiceReply(request, replyLength, expected);
}

// One of the catalogue's requests: a zeroed buffer of its own, the payload, then the exchange.
class Request {
 public:
  Request() { std::memset(&request_, 0, sizeof request_); }
  // Delegates first so the buffer is zeroed before the payload is copied in; bytes beyond the list
  // stay zero. Requests that append more data set the length again afterwards.
  Request(std::initializer_list<uint8_t> payload) : Request() {
    std::copy(payload.begin(), payload.end(), Payload());
    length_ = static_cast<uint16_t>(payload.size());
  }
  uint8_t* Payload() { return request_.bytes + FERROLINK_USB_SR_PAYLOAD_OFFSET; }
  void SetLength(uint16_t length) { length_ = length; }
  int32_t Send(AdapterLink& link, uint16_t capacity, uint16_t timeoutMs) {
    return Exchange(link, request_, length_, capacity, timeoutMs, replyLength_);
  }
  const uint8_t* Reply() const { return request_.bytes + FERROLINK_USB_SR_PAYLOAD_OFFSET; }
  uint32_t ReplyLength() const { return replyLength_; }

 private:
  ServiceRequest request_;
  uint16_t length_ = 0;
  uint32_t replyLength_ = 0;
};

int32_t Simple(AdapterLink& link, std::initializer_list<uint8_t> payload, uint16_t capacity, uint16_t timeoutMs) {
  Request request(payload);
  return request.Send(link, capacity, timeoutMs);
}

// ASCII white space only; a no-break space, for example, stays part of the name.
bool IsNameWhiteSpace(char16_t unit) {
  return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\v' || unit == u'\f' || unit == u'\r';
}

[[noreturn]] void ThrowInvalidUtf8() { throw std::range_error("wstring_convert::from_bytes"); }

// Strict UTF-8 to UTF-16: overlong forms, surrogates, values above 0x10FFFF and cut sequences are
// refused.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string units;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char lead = p[i];
    size_t length;
    uint32_t code, minimum;
    if (lead < 0x80) {
      length = 1, code = lead, minimum = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // 0xC0 and 0xC1 do not get here: they could only begin overlong forms of ASCII.
      length = 2, code = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07u, minimum = 0x10000;
    } else {
      ThrowInvalidUtf8();
    }
    // Checked before the loop so that a sequence cut by the end of the text is not read past it.
    if (n - i < length) ThrowInvalidUtf8();
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0u) != 0x80u) ThrowInvalidUtf8();
      code = code << 6 | (p[i + k] & 0x3Fu);
    }
    // The minimum catches overlong forms that the lead byte does not: E0 80 80 decodes to 0, below
    // 0x800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ThrowInvalidUtf8();
    if (code >= 0x10000) {
      // Splits the 20-bit rest over a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and
      // 0xDE00.
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFu)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return units;
}

}  // namespace

// The reply's bytes are kept raw and decoded on demand, low byte first: 0xE8, 0x07 is 2024.
uint16_t DeviceInfo::ManufactureYear() const { return LoadLE16(manufactureYear); }
uint16_t DeviceInfo::OptionFlags() const { return LoadLE16(optionFlags); }
float DeviceStatus::Supply5V() const { return LoadLEFloat(supply5V); }
float DeviceStatus::SupplyVPlus() const { return LoadLEFloat(supplyVPlus); }
uint32_t DeviceStatus::ResetFlags() const { return LoadLE32(resetFlags); }

// Turns a reply into one code, looking at its length before its bytes. No bytes at all is a
// timeout, and an id other than the expected one or the negative-reply id is an incorrect
// response.
int32_t CheckServiceReply(const ServiceRequest& request, uint32_t replyLength, uint8_t expectedReplyId) {
  if (replyLength == 0) return -605;
  const uint8_t* reply = request.bytes + FERROLINK_USB_SR_PAYLOAD_OFFSET;
  if (reply[0] == kNegativeReplyId) {
    if (replyLength < 3) return -134;
    // The third byte is the adapter's reason, passed on as a positive code. A reason of 0 would
    // read as success, so it becomes -1015.
    return reply[2] == 0 ? -1015 : reply[2];
  }
  return reply[0] == expectedReplyId ? 0 : -1015;
}

int32_t RequestPresenceCheck(AdapterLink& link) { return Simple(link, {0x3E}, 14, kShortTimeoutMs); }

int32_t RequestModeStatus(AdapterLink& link, uint8_t& first, uint8_t& second) {
  Request request({0xBB});
  int32_t result = request.Send(link, 14, kShortTimeoutMs);
  if (result != 0) return result;
  first = request.Reply()[1];
  second = request.Reply()[2];
  return 0;
}

int32_t RequestDeviceInfo(AdapterLink& link, DeviceInfo& info) {
  Request request({0xB0});
  int32_t result = request.Send(link, 112, kShortTimeoutMs);
  if (result != 0) return result;
  const uint8_t* r = request.Reply();
  DeviceInfo out;
  out.carried0 = r[20];
  out.applicationVersion[0] = r[1];
  out.applicationVersion[1] = r[2];
  out.applicationVersion[2] = r[23];
  out.applicationVersion[3] = r[24];
  out.bootloaderVersion[0] = r[3];
  out.bootloaderVersion[1] = r[4];
  std::memcpy(out.carried7, r + 5, sizeof out.carried7);
  std::memcpy(out.carried15, r + 25, sizeof out.carried15);
  out.manufactureDay = r[13];
  out.manufactureMonth = r[14];
  out.manufactureYear[0] = r[15];
  out.manufactureYear[1] = r[16];
  out.manufactureRevision[0] = r[17];
  out.manufactureRevision[1] = r[18];
  out.carried29 = r[19];
  out.optionFlags[0] = r[97];
  out.optionFlags[1] = r[98];
  info = out;
  return 0;
}

int32_t RequestDeviceStatus(AdapterLink& link, DeviceStatus& status) {
  Request request({0xC6, 7});
  int32_t result = request.Send(link, 30, kShortTimeoutMs);
  if (result != 0) return result;
  // The reset flags end at byte 15, so a shorter reply lacks a field read below; it is reported as
  // firmware that is too old.
  if (request.ReplyLength() < 16) return -8;
  const uint8_t* r = request.Reply();
  DeviceStatus out;
  out.busUtilisation = r[1];
  std::memcpy(out.supply5V, r + 4, 4);
  std::memcpy(out.supplyVPlus, r + 8, 4);
  std::memcpy(out.resetFlags, r + 12, 4);
  out.canEnable[0] = r[2];
  out.canEnable[1] = out.canEnable[2] = out.canEnable[3] = 0;
  status = out;
  return 0;
}

int32_t RequestBlink(AdapterLink& link, uint32_t payloadLength) {
  // Kept between the two fixed bytes and 9000: 0 sends 2 bytes, 10000 sends 9000. The filler is
  // each index's low byte, so offset 256 holds 0.
  const uint32_t n = std::min(std::max(payloadLength, 2u), kMaxBlinkPayload);
  Request request({0xBD, 3});
  for (uint32_t i = 2; i < n; ++i) request.Payload()[i] = static_cast<uint8_t>(i);
  request.SetLength(static_cast<uint16_t>(n));
  return request.Send(link, 10, kShortTimeoutMs);
}

int32_t RequestReset(AdapterLink& link) { return Simple(link, {0xBC}, 14, kShortTimeoutMs); }

int32_t RequestErase(AdapterLink& link, uint16_t count) {
  // The count travels high byte first, unlike the little-endian header: 0x0102 goes out as 0x01,
  // 0x02. The timeout is 8000 ms rather than the 100 ms of most queries.
  return Simple(link, {0xB7, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)}, 10, kLongTimeoutMs);
}

int32_t RequestFlashData(AdapterLink& link, const uint8_t* data, uint32_t address, uint32_t count) {
  // Added in 64 bits, since a count near 2^32 would wrap to a small sum and pass. Up to 8197 data
  // bytes are accepted, enough for the largest PKF sector of 8192; above that nothing is sent.
  if (static_cast<uint64_t>(count) + 5 > kMaxFlashPayload) return -1;
  Request request({0xB1});
  StoreBE32(request.Payload() + 1, address);
  if (count > 0) std::memcpy(request.Payload() + 5, data, count);
  request.SetLength(static_cast<uint16_t>(count + 5));
  return request.Send(link, 10, 200);
}

int32_t RequestEnterBootloader(AdapterLink& link) { return Simple(link, {0xB9}, 14, kShortTimeoutMs); }

int32_t RequestValidate(AdapterLink& link, bool& valid) {
  Request request({0xB5});
  int32_t result = request.Send(link, 14, kShortTimeoutMs);
  if (result != 0) return result;
  const uint8_t byte = request.Reply()[1];
  // Only 0 and 1 are answers; any other value is refused rather than taken as true, and valid
  // stays untouched.
  if (byte > 1) return -1016;
  valid = byte == 1;
  return 0;
}

int32_t RequestRunApplication(AdapterLink& link) { return Simple(link, {0xB8}, 14, kShortTimeoutMs); }

int32_t RequestSetTermination(AdapterLink& link, bool on) {
  // For service 0xC6 the second byte selects the operation, here 3, and the third carries the
  // value; the three on/off setters below differ only in the selector.
  return Simple(link, {0xC6, 3, static_cast<uint8_t>(on ? 1 : 0)}, 10, kLongTimeoutMs);
}

int32_t RequestSetEsp32Enable(AdapterLink& link, bool on) {
  return Simple(link, {0xC6, 5, static_cast<uint8_t>(on ? 1 : 0)}, 10, kLongTimeoutMs);
}

int32_t RequestSetCanEnable(AdapterLink& link, bool on) {
  return Simple(link, {0xC6, 10, static_cast<uint8_t>(on ? 1 : 0)}, 10, kLongTimeoutMs);
}

int32_t RequestSetShortCircuitDetection(AdapterLink& link, bool on) {
  return Simple(link, {0xC6, 11, static_cast<uint8_t>(on ? 1 : 0)}, 10, kLongTimeoutMs);
}

int32_t RequestGetShortCircuitDetection(AdapterLink& link, bool& on) {
  Request request({0xC6, 12});
  int32_t result = request.Send(link, 14, kShortTimeoutMs);
  if (result != 0) return result;
  // Bit 0 alone decides: 1 and 3 mean on, 2 means off.
  on = (request.Reply()[1] & 1u) != 0;
  return 0;
}

// Trims before cutting, so leading white space does not use up the 32 units; a cut can still leave
// white space at the end. Invalid UTF-8 throws, and a name of nothing but white space gives an
// empty result.
std::u16string NameUnitsToSend(const std::string& name) {
  std::u16string units = Utf8ToUtf16(name);
  size_t first = 0, last = units.size();
  while (first < last && IsNameWhiteSpace(units[first])) ++first;
  while (last > first && IsNameWhiteSpace(units[last - 1])) --last;
  size_t count = std::min(last - first, kMaxNameUnits);
  // A cut between the halves of a surrogate pair would send half a character.
  if (count == kMaxNameUnits && count < last - first && units[first + count - 1] >= 0xD800 &&
      units[first + count - 1] <= 0xDBFF) {
    --count;
  }
  return units.substr(first, count);
}

int32_t RequestSetName(AdapterLink& link, const std::string& name) {
  const std::u16string units = NameUnitsToSend(name);
  // The fourth byte counts UTF-16 units, not bytes; the payload is twice that plus 4, so 32 units
  // make 68 bytes.
  Request request({0xC6, 1, 0, static_cast<uint8_t>(units.size())});
  for (size_t i = 0; i < units.size(); ++i) StoreLE16(request.Payload() + 4 + 2 * i, units[i]);
  request.SetLength(static_cast<uint16_t>(2 * units.size() + 4));
  return request.Send(link, 10, kShortTimeoutMs);
}

int32_t SendRawRequest(AdapterLink& link, ServiceRequest& request, uint16_t payloadLength, uint16_t capacity,
                       uint32_t& replyLength, uint16_t timeoutMs) {
  return Exchange(link, request, payloadLength, capacity, timeoutMs, replyLength);
}

// Overwrites the first payload byte of the caller's buffer and sends a length of 1, so anything
// beyond it is not counted as payload. After success the same buffer holds the reply.
int32_t SendServiceRequest(AdapterLink& link, uint8_t serviceId, ServiceRequest& request, uint16_t capacity,
                           uint32_t& replyLength, uint16_t timeoutMs) {
  request.bytes[FERROLINK_USB_SR_PAYLOAD_OFFSET] = serviceId;
  return Exchange(link, request, 1, capacity, timeoutMs, replyLength);
}

int32_t SendServiceRequestWithByte(AdapterLink& link, uint8_t serviceId, uint8_t byte, ServiceRequest& request,
                                   uint16_t capacity, uint32_t& replyLength, uint16_t timeoutMs) {
  request.bytes[FERROLINK_USB_SR_PAYLOAD_OFFSET] = serviceId;
  request.bytes[FERROLINK_USB_SR_PAYLOAD_OFFSET + 1] = byte;
  return Exchange(link, request, 2, capacity, timeoutMs, replyLength);
}

int32_t SendServiceRequestWithTwoBytes(AdapterLink& link, uint8_t serviceId, uint8_t first, uint8_t second,
                                       ServiceRequest& request, uint16_t capacity, uint32_t& replyLength,
                                       uint16_t timeoutMs) {
  request.bytes[FERROLINK_USB_SR_PAYLOAD_OFFSET] = serviceId;
  request.bytes[FERROLINK_USB_SR_PAYLOAD_OFFSET + 1] = first;
  request.bytes[FERROLINK_USB_SR_PAYLOAD_OFFSET + 2] = second;
  return Exchange(link, request, 3, capacity, timeoutMs, replyLength);
}

}  // namespace nFctl

// The adapter's service requests. Each builds a zeroed ServiceRequest on its own stack, sends it
// through AdapterLink::Transact and checks the reply in this order:
//   a failed transfer (-1007 to -1010, unchanged); no reply bytes (-605); a negative reply 0x7F
//   shorter than 3 bytes (-134), else its code byte (0 gives -1015); a reply id other than the
//   service id + 0x40 (-1015).
// Only then does a request read its reply. Outputs are written only on success. Bytes beyond the
// reply read as 0, as the buffer starts zeroed.
#pragma once

#include <cstdint>
#include <string>

#include "AdapterLink.h"
#include "DeviceRecords.h"

namespace nFctl {

// The common reply check on a judged buffer (see above): 0 or a code.
int32_t CheckServiceReply(const ServiceRequest& request, uint32_t replyLength, uint8_t expectedReplyId);

int32_t RequestPresenceCheck(AdapterLink& link);
// Reply bytes 1 and 2 of service 0xBB; bit 0 of the first is set while the application runs.
int32_t RequestModeStatus(AdapterLink& link, uint8_t& first, uint8_t& second);
int32_t RequestDeviceInfo(AdapterLink& link, DeviceInfo& info);
// -8 for a reply shorter than 16 bytes.
int32_t RequestDeviceStatus(AdapterLink& link, DeviceStatus& status);
// n = payloadLength held within 2..9000 payload bytes: 0xBD, 3, then i modulo 256.
int32_t RequestBlink(AdapterLink& link, uint32_t payloadLength);
int32_t RequestReset(AdapterLink& link);
int32_t RequestErase(AdapterLink& link, uint16_t count);
// -1 before anything is sent when count + 5 exceeds 8202 payload bytes.
int32_t RequestFlashData(AdapterLink& link, const uint8_t* data, uint32_t address, uint32_t count);
int32_t RequestEnterBootloader(AdapterLink& link);
// Reply byte 1: 0 false, 1 true, anything else -1016.
int32_t RequestValidate(AdapterLink& link, bool& valid);
int32_t RequestRunApplication(AdapterLink& link);
int32_t RequestSetTermination(AdapterLink& link, bool on);
int32_t RequestSetEsp32Enable(AdapterLink& link, bool on);
int32_t RequestSetCanEnable(AdapterLink& link, bool on);
int32_t RequestSetShortCircuitDetection(AdapterLink& link, bool on);
int32_t RequestGetShortCircuitDetection(AdapterLink& link, bool& on);
// The name as UTF-16 units, white space (space, tab, LF, VT, FF, CR) trimmed from both ends, at most
// 32 units and never ending in the first half of a surrogate pair. Invalid UTF-8 throws
// std::range_error("wstring_convert::from_bytes") before anything is sent.
int32_t RequestSetName(AdapterLink& link, const std::string& name);

// The name's UTF-16 units as RequestSetName sends them (trimmed and cut).
std::u16string NameUnitsToSend(const std::string& name);

// Generic senders: the caller's zeroed buffer, large enough for the request and capacity; the reply
// stays in it and its payload length comes back in replyLength. The expected reply id is the first
// payload byte + 0x40.
int32_t SendRawRequest(AdapterLink& link, ServiceRequest& request, uint16_t payloadLength, uint16_t capacity,
                       uint32_t& replyLength, uint16_t timeoutMs);
int32_t SendServiceRequest(AdapterLink& link, uint8_t serviceId, ServiceRequest& request, uint16_t capacity,
                           uint32_t& replyLength, uint16_t timeoutMs);
int32_t SendServiceRequestWithByte(AdapterLink& link, uint8_t serviceId, uint8_t byte, ServiceRequest& request,
                                   uint16_t capacity, uint32_t& replyLength, uint16_t timeoutMs);
int32_t SendServiceRequestWithTwoBytes(AdapterLink& link, uint8_t serviceId, uint8_t first, uint8_t second,
                                       ServiceRequest& request, uint16_t capacity, uint32_t& replyLength,
                                       uint16_t timeoutMs);

}  // namespace nFctl

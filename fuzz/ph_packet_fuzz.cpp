// Fuzzes the device-configuration client's receive half: a random packet-sized buffer of either
// generation goes through fromWire and isValid, then every field getter reads it.
//
// Input: the first byte picks the generation (bit 0); the rest fills the packet, zero-padded or cut
// to the packet size. The packet lives in a heap block of exactly the packet size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "discovery/ph_host/PacketImpl2FBRT.h"
#include "discovery/ph_host/ProtoImplV1.h"
#include "discovery/ph_host/ProtoImplV2.h"

namespace {

void ReadEverything(ph_host::PacketImpl& p) {
  std::string text;
  int32_t code = 0;
  uint8_t major = 0, minor = 0;
  uint32_t value = 0, second = 0;
  uint16_t product = 0;
  ph_host::MacBytes mac{};
  p.protocolVersion();
  p.command(code);
  p.version(major, minor);
  p.serialNumber(value);
  p.productId(product);
  p.macAddress(mac);
  p.name(text);
  if (text.size() > 64) abort();
  p.ipAddressText(text);
  p.addressWord1Text(text);
  p.addressWord2Text(text);
  p.addressWord3Text(text);
  p.addressWord4Text(text);
  p.addressWord5Text(text);
  p.passwordWords(value, second);
  p.flagBit0();
  p.flagBit1();
  p.flagBit9();
  p.flagNegated();
  auto* v2 = dynamic_cast<ph_host::PacketImpl2FBRT*>(&p);
  if (!v2) return;
  v2->modelName(text);
  v2->secondText(text);
  v2->statusWord(value);
  v2->paramWord(value);
  v2->areaTag(product);
  v2->flags(value);
  v2->flagBit3();
  for (int32_t i = -1; i <= 16; ++i) v2->areaWord(i, value);
  v2->replyText(text);
  v2->longText(text);
  if (text.size() > 127) abort();
  ph_host::ReplyAreaBytes reply{};
  ph_host::AreaBytes area{};
  v2->copyReplyArea(reply);
  v2->copyArea(area);
  v2->copyAreaIfGiven(&area);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::unique_ptr<ph_host::PacketImpl> p;
  if (data[0] & 1) {
    p = std::make_unique<ph_host::ProtoImplV2>();
  } else {
    p = std::make_unique<ph_host::ProtoImplV1>();
  }
  const size_t packetSize = p->packetSize();
  auto packet = std::make_unique<uint8_t[]>(packetSize);
  std::memcpy(packet.get(), data + 1, std::min(size - 1, packetSize));
  p->fromWire(packet.get());
  p->isValid();
  ReadEverything(*p);
  uint32_t length = 0;
  if (p->toWire(length) != packet.get() || length != packetSize) abort();
  return 0;
}

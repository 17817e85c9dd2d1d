// Fuzzes the current generation's packet decoding: the factory's choice, the sequence window, the
// record walks of every query, and the reply built after each packet.
//
// Input: a stream of datagrams, each a 2-byte big-endian length (cut to what is left) and its bytes.
// Every datagram goes to the factory until it yields a decoder, then to decodePacket; after each one
// every query runs and a reply is built into a buffer with guard bytes behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ProtocolDecoder.h"

namespace {

void Exercise(ProtocolDecoder& d) {
  d.isVersionRequest();
  d.isRebootRequest();
  d.isRestartCodeRequest();
  d.isFieldAttached();
  d.isEnabled();
  d.isEStopped();
  d.isAutonomous();
  d.isTest();
  d.getAllianceStation();
  d.getSequenceNumber();
  d.getRequestBit4();
  d.getMatchTime();
  d.takeResyncFlag();
  uint32_t seconds = 0, micros = 0;
  d.getDateTime(&seconds, &micros);
  std::string zone;
  d.getTimeZone(zone);
  for (uint8_t j = 0; j < 8; ++j) {
    int16_t axes[256];
    int16_t povs[256];
    uint8_t count = 0;
    d.getJoystickAxes(j, axes, 255);
    d.getJoystickButtons(j, &count);
    d.getJoystickPOVs(j, povs, 255);
    if (axes[0] < 0 || axes[0] > 255 || povs[0] < 0 || povs[0] > 255) abort();
  }
  std::vector<uint8_t> packet(1024);
  int32_t length = -1;
  d.getLatestControlPacket(packet.data(), &length);
  if (length < 0 || length > 1024) abort();

  constexpr int32_t kCapacity = 1500;
  constexpr size_t kGuard = 64;
  std::vector<uint8_t> reply(kCapacity + kGuard, 0xA5);
  length = kCapacity;
  d.buildReply(reply.data(), &length);
  if (length < 8 || length > kCapacity) abort();
  for (size_t i = kCapacity; i < reply.size(); ++i) {
    if (reply[i] != 0xA5) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<ProtocolDecoder> decoder;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t want = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
    at += 2;
    size_t n = want < size - at ? want : size - at;
    if (n > 1024) n = 1024;
    // Each datagram in a buffer of its own size, so a read past its end is caught.
    std::vector<uint8_t> datagram(data + at, data + at + n);
    at += n;
    if (!decoder) {
      // The UDP side alone: no TCP streams (tcp_messages_fuzz covers their decoding).
      // The older generations have fuzz targets of their own.
      if (ProtocolDecoder::classify(datagram.data(), static_cast<uint32_t>(datagram.size())) !=
          ProtocolGeneration::kCurrent) {
        continue;
      }
      decoder = ProtocolDecoder::create(datagram.data(), static_cast<uint32_t>(datagram.size()),
                                        ProtocolDecoder::TcpPorts{0, 0, false});
      if (!decoder) continue;
      // Status blocks a local program may send, sized from the datagram.
      uint8_t block[255] = {};
      decoder->setPDPStatus(1, block, static_cast<uint8_t>(n & 0xFF));
      decoder->setJoystickOutputs(static_cast<uint8_t>(n), 1, 2, 3);
    }
    decoder->decodePacket(datagram.data(), static_cast<uint32_t>(datagram.size()));
    Exercise(*decoder);
  }
  return 0;
}

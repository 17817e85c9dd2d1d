// Fuzzes the current generation's packet decoding: the factory's choice, the sequence window, the
// record walks of every query, the status a robot and its programs set (CPU, CAN, power
// distribution, disk, memory, flags, joystick outputs), the TCP side's getters and senders without
// a client, and the reply built after each packet into a capacity the input chooses.
//
// Input: a stream of datagrams, each a 2-byte big-endian length (cut to what is left) and its bytes.
// Every datagram goes to the factory until it yields a decoder, then to decodePacket; after each one
// the setters are fed from its bytes, every query runs, the latest control packet must be the last
// accepted datagram, and a reply is built into a buffer with guard bytes behind it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DecoderExercise.h"
#include "netcomm/decoders/ProtocolDecoder.h"

namespace {

// Reads bytes of the datagram cyclically (zeros for an empty one).
class Feed {
 public:
  explicit Feed(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint8_t U8() { return bytes_.empty() ? 0 : bytes_[at_++ % bytes_.size()]; }
  uint16_t U16() { return static_cast<uint16_t>(U8() << 8 | U8()); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) << 16 | U16(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// What the link and robot programs set between packets, from the datagram's bytes.
void SetStatus(ProtocolDecoder& d, const std::vector<uint8_t>& datagram) {
  Feed f(datagram);
  const uint32_t cpus = f.U8() % 5;
  std::vector<double> loads(7 * cpus + 1);
  for (double& l : loads) l = static_cast<int16_t>(f.U16()) / 100.0;
  d.setCPULoad(loads.data(), cpus);
  d.setCANStats(static_cast<float>(f.U16()) / 655.35f, f.U32(), f.U32(), f.U8(), f.U8());
  uint8_t block[255];
  for (uint8_t& b : block) b = f.U8();
  d.setPDPStatus(f.U8(), block, f.U8());
  d.setPDPEnergy(f.U8(), block);
  d.setDiskSpace(static_cast<uint64_t>(f.U32()) << 16 | f.U16());
  d.setFreeMemory(f.U32(), f.U32());
  const uint8_t flags = f.U8();
  d.setWatchdogActive(flags & 1);
  d.setStatusBit4(flags & 2);
  d.setEStopped(flags & 4);
  d.setUserProgramStarted(flags & 8);
  d.setUserCodeAlive(flags & 16);
  d.setUserCodeInterrupted(flags & 32);
  d.setRequestDateTime(flags & 64);
  if (flags & 128) d.observeDisabled();
  if (f.U8() & 1) d.observeAutonomous();
  if (f.U8() & 1) d.observeTeleop();
  if (f.U8() & 1) d.observeTest();
  d.setBatteryVoltage(static_cast<float>(f.U16()) / 1000.0f);
  d.setJoystickOutputs(f.U8(), f.U32(), f.U16(), f.U16());
  // The TCP side without a client: nothing goes out, nothing may break.
  const std::string text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  d.setErrorData(text.data(), static_cast<int32_t>(text.size()));
  d.sendConsoleLine(1.0, f.U16(), text);
  d.sendError(2.0, f.U16(), f.U8(), static_cast<int32_t>(f.U32()), f.U8() & 1, text, text, text);
  d.sendUsage(0x7F000001u, f.U16(), text.data(), static_cast<uint32_t>(text.size()));
  d.setVersion(f.U32(), text, text);
  d.setDisableCount(f.U16(), f.U16());
  d.setUserRailFaultCount(f.U16(), f.U16(), f.U16());
  d.setUserRailFaultDelta(f.U16(), f.U8(), f.U8(), f.U8());
}

void Exercise(ProtocolDecoder& d) {
  decoderfuzz::QueryHeader(d);
  uint32_t seconds = 0, micros = 0;
  d.getDateTime(&seconds, &micros);
  std::string zone;
  d.getTimeZone(zone);
  for (uint8_t j = 0; j < 8; ++j) decoderfuzz::QueryJoystick(d, j, 255);
  std::string eventName;
  int32_t matchType = 0;
  uint16_t matchNumber = 0;
  uint8_t replay = 0;
  d.getMatchInfo(eventName, &matchType, &matchNumber, &replay);
  d.getGameSpecificData();
  d.getPDPType();
}

// The latest control packet is the last accepted datagram, byte for byte.
void CheckLatest(ProtocolDecoder& d, const std::vector<uint8_t>& accepted) {
  std::vector<uint8_t> packet(1024, 0xA5);
  int32_t length = -1;
  d.getLatestControlPacket(packet.data(), &length);
  decoderfuzz::Check(length == static_cast<int32_t>(accepted.size()));
  decoderfuzz::Check(accepted.empty() ||
                     std::memcmp(packet.data(), accepted.data(), accepted.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<ProtocolDecoder> decoder;
  std::vector<uint8_t> accepted;  // the last datagram the decoder accepted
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
    }
    if (decoder->decodePacket(datagram.data(), static_cast<uint32_t>(datagram.size()))) {
      accepted = datagram;
    }
    if (!accepted.empty()) CheckLatest(*decoder, accepted);
    SetStatus(*decoder, datagram);
    Exercise(*decoder);
    const int32_t capacities[] = {0, 7, 8, 20, 100, 300, 1500};
    const int32_t capacity = capacities[(datagram.empty() ? 0 : datagram.back()) % 7];
    decoderfuzz::CheckedReply(*decoder, capacity, 8);
  }
  return 0;
}

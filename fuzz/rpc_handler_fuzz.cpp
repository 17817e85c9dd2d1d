// Arbitrary bytes as the calls of one NetCommRPC connection, run through the processor into the
// daemon's real handler over a link object that holds a current-generation decoder with two
// joysticks. Every count, length and size a call carries must stay within what it sent and what the
// handler's buffers hold.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thrift/Thrift.h>  // GlobalOutput
#include <thrift/transport/TBufferTransports.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "NetCommRPC.h"
#include "NetworkCommunication.h"
#include "netcomm/rpc/NetCommRPCHandler.h"
#include "netcomm/rpc/RPCProtocol.h"

using apache::thrift::transport::TMemoryBuffer;

namespace {

// checkEvent waits up to a second for an event; everything else is the daemon's handler.
class Handler : public NetCommRPCHandler {
 public:
  void checkEvent(std::vector<QMTNetComm_Event>&) override {}
};

// The link's clock stands still, so the driver station of the set-up is never lost.
double StillClock() { return 1000.0; }

std::unique_ptr<ProtocolDecoder> UdpOnlyDecoder(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, false});
}

void DiscardOutput(const char*) {}

// A control packet, enabled teleoperated, with joysticks of 6 axes, 12 buttons and 3 POVs, and of
// 2 axes.
std::vector<uint8_t> ControlPacket() {
  return {0x00, 0x01, 0x01, 0x04, 0x00, 0x01,
          // joystick 0: size, tag 12, 6 axes, 12 buttons in 2 bytes, 3 POVs
          18, 12, 6, 0x80, 0xFF, 0x00, 0x01, 0x40, 0x7F, 12, 0x0F, 0xF0, 3, 0x00, 0x00,
          0x00, 0x5A, 0x01, 0x0E,
          // joystick 1: 2 axes, no buttons, no POVs
          6, 12, 2, 0x05, 0x06, 0, 0};
}

// The process's link object on ports of the system's choice, with a driver station seen.
void StartLink() {
  NetworkCommunication::Settings settings;
  settings.controlPort = 0;
  settings.secondaryControlPort = 0;
  settings.clock = StillClock;
  settings.decoderFactory = UdpOnlyDecoder;
  NetworkCommunication::setSettings(settings);
  NetworkCommunication* link = NetworkCommunication::getInstance();

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(link->boundControlPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<uint8_t> packet = ControlPacket();
  for (int attempt = 0; attempt < 500 && link->getCommProtocolVersion() != 1; ++attempt) {
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  if (link->getCommProtocolVersion() != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  apache::thrift::GlobalOutput.setOutputFunction(&DiscardOutput);  // as the daemon's server does
  StartLink();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static auto handler = std::make_shared<Handler>();
  NetCommRPCProcessor processor(handler);
  auto in = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data),
                                            static_cast<uint32_t>(size), TMemoryBuffer::OBSERVE);
  auto out = std::make_shared<TMemoryBuffer>();
  auto inProtocol = MakeRPCProtocol(in);
  auto outProtocol = MakeRPCProtocol(out);
  // Each message is one call; the connection would end at the first failure or refused message.
  while (in->available_read() > 0) {
    try {
      if (!processor.process(inProtocol, outProtocol, nullptr)) break;
    } catch (const apache::thrift::TException&) {
      break;
    }
    out->resetBuffer();
  }
  return 0;
}

// Arbitrary bytes as the calls of one NetCommRPC connection, run through the processor into the
// daemon's real handler over a link object that holds a current-generation decoder with two
// joysticks. Every count, length and size a call carries must stay within what it sent and what the
// handler's buffers hold: each answer is read back with the generated client and checked against
// the call's arguments and the set-up's joysticks and packet.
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
#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/rpc/NetCommRPCHandler.h"
#include "netcomm/rpc/RPCProtocol.h"
#include "netcomm/testsupport/UdpPeer.h"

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
          18, 12, 6, 0x80, 0xFF, 0x00, 0x01, 0x40, 0x7F, 12, 0x0F, 0xF0, 3, 0x00, 0x00, 0x00, 0x5A,
          0x01, 0x0E,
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
  sockaddr_in to = nettest::LoopbackAddress(link->boundControlPort());
  const std::vector<uint8_t> packet = ControlPacket();
  for (int attempt = 0; attempt < 500 && link->getCommProtocolVersion() != 1; ++attempt) {
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  if (link->getCommProtocolVersion() != 1) std::abort();
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// The set-up's joysticks: axes, buttons and POVs of joysticks 0 and 1; none for the others.
constexpr uint8_t kAxes[2] = {6, 2};
constexpr uint8_t kPovs[2] = {3, 0};
constexpr uint8_t kButtons[2] = {12, 0};

uint8_t Of(const uint8_t (&table)[2], int32_t joystick) {
  const uint8_t j = static_cast<uint8_t>(joystick & 0xFF);
  return j < 2 ? table[j] : 0;
}

// A joystick values answer: the count (16-bit little-endian), then that many values.
void CheckValues(const std::string& data, int32_t max, uint8_t real) {
  Check(data.size() >= 2 && data.size() % 2 == 0);
  const uint32_t count = static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8;
  Check(data.size() == 2 * (count + 1));
  Check(count <= static_cast<uint32_t>(max & 0xFF) && count <= real);
}

// The call at the front of `bytes`, if it parses: its name and, for the checked operations, the
// arguments the answer depends on.
struct Call {
  std::string name;
  int32_t joystick = 0;
  int32_t max = 0;
};

// The joystick number and (when the operation has one) the maximum of a call's arguments.
template <class Args>
void ReadJoystickArgs(apache::thrift::protocol::TProtocol& protocol, Call& call,
                      int32_t Args::*max) {
  Args args;
  args.read(&protocol);
  call.joystick = args.joystickNum;
  if (max != nullptr) call.max = args.*max;
}

bool PeekCall(const uint8_t* bytes, uint32_t size, Call& call) {
  auto buffer =
      std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(bytes), size, TMemoryBuffer::OBSERVE);
  auto protocol = MakeRPCProtocol(buffer);
  try {
    apache::thrift::protocol::TMessageType type;
    int32_t seqid = 0;
    protocol->readMessageBegin(call.name, type, seqid);
    if (call.name == "getJoystickAxes") {
      ReadJoystickArgs<NetCommRPC_getJoystickAxes_args>(*protocol, call,
                                                        &NetCommRPC_getJoystickAxes_args::maxAxes);
    } else if (call.name == "getJoystickPOVs") {
      ReadJoystickArgs<NetCommRPC_getJoystickPOVs_args>(*protocol, call,
                                                        &NetCommRPC_getJoystickPOVs_args::maxPOVs);
    } else if (call.name == "getJoystickDesc") {
      ReadJoystickArgs<NetCommRPC_getJoystickDesc_args>(*protocol, call,
                                                        &NetCommRPC_getJoystickDesc_args::maxAxes);
    } else if (call.name == "getJoystickButtons") {
      ReadJoystickArgs<NetCommRPC_getJoystickButtons_args>(*protocol, call, nullptr);
    }
    return true;
  } catch (const apache::thrift::TException&) {
    return false;
  }
}

// Reads the answer with the generated client and checks it against the call.
void CheckAnswer(const Call& call, const std::string& answer) {
  if (answer.empty()) return;
  auto buffer =
      std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(answer.data())),
                                      static_cast<uint32_t>(answer.size()), TMemoryBuffer::OBSERVE);
  NetCommRPCClient client(MakeRPCProtocol(buffer));
  try {
    if (call.name == "getJoystickAxes") {
      JoystickAxes axes;
      client.recv_getJoystickAxes(axes);
      CheckValues(axes.data, call.max, Of(kAxes, call.joystick));
    } else if (call.name == "getJoystickPOVs") {
      JoystickPOVs povs;
      client.recv_getJoystickPOVs(povs);
      CheckValues(povs.data, call.max, Of(kPovs, call.joystick));
    } else if (call.name == "getJoystickButtons") {
      JoystickButtons buttons;
      client.recv_getJoystickButtons(buttons);
      Check(buttons.count == Of(kButtons, call.joystick));
      Check((static_cast<uint32_t>(buttons.buttons) >> Of(kButtons, call.joystick)) == 0);
    } else if (call.name == "getJoystickDesc") {
      JoystickDesc desc;
      client.recv_getJoystickDesc(desc);
      Check(desc.name.size() < NetworkCommunication::kNameCapacity);
      Check(desc.axisTypes.size() <= static_cast<size_t>(call.max < 0 ? 0 : call.max & 0xFF));
      Check(desc.axisTypes.size() <= 255);
    } else if (call.name == "getLatestUDPControlPacket") {
      std::string packet;
      client.recv_getLatestUDPControlPacket(packet);
      const std::vector<uint8_t> sent = ControlPacket();
      Check(packet == std::string(sent.begin(), sent.end()));
    } else if (call.name == "getMatchInfo") {
      MatchInfo info;
      client.recv_getMatchInfo(info);
      Check(info.eventName.size() < NetworkCommunication::kNameCapacity);
    } else if (call.name == "getFPGAFileName") {
      std::string name;
      client.recv_getFPGAFileName(name);
      Check(name.size() < 128);
    } else if (call.name == "checkEvent") {
      std::vector<QMTNetComm_Event> events;
      client.recv_checkEvent(events);
      Check(events.size() <= NetworkCommunication::kMaxEvents + 4);
    }
  } catch (const apache::thrift::TApplicationException&) {
    // An answer of failure (a call with arguments the processor refused) carries nothing to check.
  }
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
  auto in = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size),
                                            TMemoryBuffer::OBSERVE);
  auto out = std::make_shared<TMemoryBuffer>();
  auto inProtocol = MakeRPCProtocol(in);
  auto outProtocol = MakeRPCProtocol(out);
  // Each message is one call; the connection would end at the first failure or refused message.
  while (in->available_read() > 0) {
    Call call;
    const uint32_t offset = static_cast<uint32_t>(size) - in->available_read();
    const bool peeked = PeekCall(data + offset, in->available_read(), call);
    try {
      if (!processor.process(inProtocol, outProtocol, nullptr)) break;
    } catch (const apache::thrift::TException&) {
      break;
    }
    if (peeked) CheckAnswer(call, out->getBufferAsString());
    out->resetBuffer();
  }
  return 0;
}

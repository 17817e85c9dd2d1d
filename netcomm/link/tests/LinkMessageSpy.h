// Decoders for the link tests of robot-program messages and events: a spy that records the console
// lines and errors the link hands over and refuses them on demand, and a current-generation decoder
// whose TCP streams listen on ports the system chooses.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "netcomm/link/tests/DelegatingDecoder.h"
#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/decoders/ProtocolDecoder1.h"
#include "netcomm/testsupport/TcpTestClient.h"

namespace linktest {

struct SentMessage {
  bool console = false;
  double timestamp = 0;
  uint16_t sequence = 0;
  std::string text;  // the line, or the error's details
  uint8_t isError = 0;
  int32_t errorCode = 0;
  bool fbCode = false;
  std::string location;
  std::string callStack;
};

// What the spy has been handed, and whether it refuses (answers 1) console lines or errors.
struct MessageSpyState {
  std::mutex lock;
  std::vector<SentMessage> sent;
  std::atomic<bool> refuseConsole{false};
  std::atomic<bool> refuseErrors{false};
  std::atomic<uint32_t> refusedAttempts{0};

  void reset() {
    std::lock_guard<std::mutex> guard(lock);
    sent.clear();
    refuseConsole = false;
    refuseErrors = false;
    refusedAttempts = 0;
  }
  std::vector<SentMessage> snapshot() {
    std::lock_guard<std::mutex> guard(lock);
    return sent;
  }
  size_t count() {
    std::lock_guard<std::mutex> guard(lock);
    return sent.size();
  }
};

inline MessageSpyState& Spy() {
  static MessageSpyState state;
  return state;
}

class MessageSpyDecoder : public DelegatingDecoder {
 public:
  using DelegatingDecoder::DelegatingDecoder;
  int32_t sendConsoleLine(double timestamp, uint16_t sequence, const std::string& line) override {
    if (Spy().refuseConsole) {
      ++Spy().refusedAttempts;
      return 1;
    }
    SentMessage m;
    m.console = true;
    m.timestamp = timestamp;
    m.sequence = sequence;
    m.text = line;
    std::lock_guard<std::mutex> guard(Spy().lock);
    Spy().sent.push_back(m);
    return 0;
  }
  int32_t sendError(double timestamp, uint16_t sequence, uint8_t isError, int32_t errorCode,
                    bool fbCode, const std::string& details, const std::string& location,
                    const std::string& callStack) override {
    if (Spy().refuseErrors) {
      ++Spy().refusedAttempts;
      return 1;
    }
    SentMessage m{false,     timestamp, sequence, details,  isError,
                  errorCode, fbCode,    location, callStack};
    std::lock_guard<std::mutex> guard(Spy().lock);
    Spy().sent.push_back(m);
    return 0;
  }
};

inline std::unique_ptr<ProtocolDecoder> MessageSpyFactory(const uint8_t* packet, uint32_t length) {
  std::unique_ptr<ProtocolDecoder> inner = UdpOnlyDecoder(packet, length);
  if (!inner) return nullptr;
  return std::make_unique<MessageSpyDecoder>(std::move(inner));
}

// The current generation with its TCP streams on system-chosen ports (never the product's).
inline std::unique_ptr<ProtocolDecoder> TcpDecoderFactory(const uint8_t* packet, uint32_t length) {
  return ProtocolDecoder::create(packet, length, ProtocolDecoder::TcpPorts{0, 0, true});
}

// The primary TCP port of the link's current-generation decoder once it listens; 0 before.
inline uint16_t PrimaryTcpPort(NetworkCommunication* link) {
  uint16_t port = 0;
  WaitFor([&] {
    port = link->withDecoder([](ProtocolDecoder* d) -> uint16_t {
      auto* current = dynamic_cast<ProtocolDecoder1*>(d);
      return current != nullptr ? current->tcpPrimaryPort() : 0;
    });
    return port != 0;
  });
  return port;
}

inline bool TcpConnected(NetworkCommunication* link) {
  return link->withDecoder([](ProtocolDecoder* d) { return d != nullptr && d->isTcpConnected(); });
}

// Connects client as the driver station's primary stream and waits until the decoder sees it.
inline bool ConnectStream(NetworkCommunication* link, tcptest::Client& client) {
  return client.Connect(PrimaryTcpPort(link)) && WaitFor([&] { return TcpConnected(link); });
}

}  // namespace linktest

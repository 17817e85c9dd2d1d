// The game-data echo under a console send that stalls, checked the same way on both link objects
// (the daemon's and the desktop's): the station's game data is echoed as a console line, which
// waits for the link's send thread like the program's lines. A console send held in the decoder,
// the echo's own or a program line's made before the game data, costs no reply, and the lines reach
// the station's TCP client in the order they were made.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netcomm/decoders/ProtocolDecoder1.h"
#include "netcomm/decoders/TcpMessages.h"
#include "netcomm/link/tests/DelegatingDecoder.h"
#include "netcomm/testsupport/Gate.h"
#include "netcomm/testsupport/TcpTestClient.h"

namespace echocheck {

// Holds every console send of the decoder below while closed, as a TCP send to clients that do not
// read would.
inline nettest::Gate& ConsoleGate() {
  static nettest::Gate gate;
  return gate;
}

// The current generation with its TCP streams, whose console lines pass the gate and then go out
// to the clients. The newest one made is kept for the check: the links' clocks stand still in
// these tests, so the link keeps it.
class GatedTcpDecoder : public DelegatingDecoder {
 public:
  explicit GatedTcpDecoder(std::unique_ptr<ProtocolDecoder> inner)
      : DelegatingDecoder(std::move(inner)) {
    Newest() = dynamic_cast<ProtocolDecoder1*>(inner_.get());
  }
  int32_t sendConsoleLine(double timestamp, uint16_t sequence, const std::string& line) override {
    ConsoleGate().pass();
    return inner_->sendConsoleLine(timestamp, sequence, line);
  }
  static std::atomic<ProtocolDecoder1*>& Newest() {
    static std::atomic<ProtocolDecoder1*> newest{nullptr};
    return newest;
  }
};

// A link factory's decoder with its console sends gated; Inner makes the current generation with
// its TCP streams on system-chosen ports.
template <std::unique_ptr<ProtocolDecoder> (*Inner)(const uint8_t*, uint32_t)>
std::unique_ptr<ProtocolDecoder> GatedTcpFactory(const uint8_t* packet, uint32_t length) {
  std::unique_ptr<ProtocolDecoder> inner = Inner(packet, length);
  if (!inner) return nullptr;
  return std::make_unique<GatedTcpDecoder>(std::move(inner));
}

// The texts of the next n console lines the client receives (other messages passed over).
inline std::vector<std::string> ConsoleLines(tcptest::Client& client, size_t n) {
  std::vector<std::string> lines;
  while (lines.size() < n) {
    const std::vector<uint8_t> m = client.ReceiveMessage();
    if (m.size() < 3) break;
    if (m[2] == nTcpMessages::kTagConsoleLine && m.size() >= 9) {
      lines.emplace_back(m.begin() + 9, m.end());
    }
  }
  return lines;
}

// What the check does with the link under test, which runs with GatedTcpFactory.
struct Link {
  std::function<void()> start;
  // Sends the control packet with this sequence number; true when its reply came.
  std::function<bool(uint16_t)> answered;
  std::function<void(const std::string&)> print;
  std::function<void()> stop;
};

inline void Check(const Link& link) {
  const std::string echo = "Info Kestrel: Game data update \"LRL\" received by Robot";
  const char* const printedFirst[] = {"printed before the game data", nullptr};
  for (const char* printed : printedFirst) {
    SCOPED_TRACE(printed != nullptr ? printed : "the echo alone");
    link.start();
    uint16_t sequence = 1;
    ASSERT_TRUE(link.answered(sequence));
    ProtocolDecoder1* decoder = GatedTcpDecoder::Newest();
    ASSERT_TRUE(tcptest::WaitFor([&] { return decoder->tcpPrimaryPort() != 0; }));
    tcptest::Client client;
    ASSERT_TRUE(client.Connect(decoder->tcpPrimaryPort()));
    ASSERT_TRUE(tcptest::WaitFor([&] { return decoder->isTcpConnected(); }));

    // Opened on every way out: the printer and the link's threads could not be joined otherwise.
    struct Release {
      std::thread printer;
      ~Release() {
        ConsoleGate().open();
        if (printer.joinable()) printer.join();
      }
    } release;
    ConsoleGate().close();
    if (printed != nullptr) {
      release.printer = std::thread([&link, printed] { link.print(printed); });
      ASSERT_TRUE(ConsoleGate().someoneWaiting());
    }
    ASSERT_TRUE(client.Send(tcptest::Frame(nTcpMessages::kTagGameData, tcptest::Text("LRL"))));
    // Each packet waits for its reply before the next goes, so a held reply shows as a missing one.
    ASSERT_TRUE(tcptest::WaitFor([&] {
      EXPECT_TRUE(link.answered(++sequence)) << sequence;
      return !decoder->getGameSpecificData().empty();
    }));
    if (printed == nullptr) {
      ASSERT_TRUE(ConsoleGate().someoneWaiting());  // the echo is the send held
    }
    for (int more = 0; more < 10; ++more) {
      EXPECT_TRUE(link.answered(++sequence)) << sequence;
    }
    ConsoleGate().open();
    std::vector<std::string> expected = {echo};
    if (printed != nullptr) expected.insert(expected.begin(), printed);
    EXPECT_EQ(ConsoleLines(client, expected.size()), expected);
    if (release.printer.joinable()) release.printer.join();
    link.stop();
  }
}

}  // namespace echocheck

// Eight threads setting and waiting on named events at once. Pairs play ping-pong on two
// auto-reset events each, the answering side through WaitForEvents together with a shared manual-
// reset event that the main thread sets and resets meanwhile and the pinging side polls. Each side
// only sets after its previous set was taken, so no set is lost and every thread ends after its
// rounds. WINZEL_STRESS_ROUNDS sets the rounds (for long runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "discovery/winzel/NamedEvent.h"

namespace {

using vq::zel::osdep::NamedEvent;
using vq::zel::osdep::WaitForEvents;
using vq::zel::win::WideString;

int Rounds() {
  const char* text = std::getenv("WINZEL_STRESS_ROUNDS");
  return text != nullptr ? std::atoi(text) : 1000;
}

WideString Name(const char* kind, int pair) {
  const std::string s = std::string(kind) + "-" + std::to_string(pair);
  return WideString(std::u16string(s.begin(), s.end()).c_str());
}

TEST(WinEventStress, EightThreadsSetAndWait) {
  const int rounds = Rounds();
  constexpr int kPairs = 4;
  NamedEvent shared(WideString(u"stress-shared"), true, false);
  std::atomic<int> finished{0};
  std::atomic<long> pings{0}, pongs{0};
  std::vector<std::thread> threads;
  for (int pair = 0; pair < kPairs; ++pair) {
    threads.emplace_back([&, pair] {  // the pinging side
      NamedEvent ping(Name("ping", pair), false, false);
      NamedEvent pong(Name("pong", pair), false, false);
      NamedEvent mine(WideString(u"stress-shared"), true, false);
      for (int i = 0; i < rounds; ++i) {
        ping.Set();
        pong.Wait();
        pings.fetch_add(1, std::memory_order_relaxed);
        if (i % 64 == 0) mine.IsSignalled();
      }
      ++finished;
    });
    threads.emplace_back([&, pair] {  // the answering side
      NamedEvent ping(Name("ping", pair), false, false);
      NamedEvent pong(Name("pong", pair), false, false);
      NamedEvent* events[2] = {&ping, &shared};
      for (int i = 0; i < rounds;) {
        const int which = WaitForEvents(2, events, false, -1);
        ASSERT_NE(-1, which);
        if (which != 0) continue;  // the shared event
        pongs.fetch_add(1, std::memory_order_relaxed);
        pong.Set();
        ++i;
      }
      ++finished;
    });
  }
  while (finished.load() < 2 * kPairs) {
    shared.Set();
    shared.Reset();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(static_cast<long>(kPairs) * rounds, pings.load());
  EXPECT_EQ(static_cast<long>(kPairs) * rounds, pongs.load());
}

}  // namespace

/*
 * Checks the return values of a 32-bit atomic counter on one thread, then its balance under
 * contention. Increment and Decrement return the new value, while Exchange and CompareExchange
 * return the old one.
 */
#include "vq/zel/AtomicInt32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using vq::zel::AtomicInt32;

TEST(AtomicInt32, Operations) {
  AtomicInt32 a(0);
  EXPECT_EQ(a.Increment(), 1);
  EXPECT_EQ(a.Decrement(), 0);
  EXPECT_EQ(a.Decrement(), -1);
  a.Set(4);
  EXPECT_EQ(a.CompareExchange(5, 7), 4);  // no match: unchanged
  EXPECT_EQ(a.Get(), 4);
  // A returned value equal to the first argument means the swap took place, so 7 is now stored.
  EXPECT_EQ(a.CompareExchange(4, 7), 4);
  EXPECT_EQ(a.Get(), 7);
  EXPECT_EQ(a.Exchange(9), 7);
  EXPECT_TRUE(a.IsGreaterThan(8));
  EXPECT_FALSE(a.IsGreaterThan(9));
  EXPECT_TRUE(a.IsGreaterOrEqual(9));
  EXPECT_TRUE(a.IsEqual(9));
  EXPECT_TRUE(a.IsNotEqual(8));
  AtomicInt32 extremes(INT32_MAX);
  EXPECT_EQ(extremes.Increment(), INT32_MIN);  // wraps like the hardware word
}

TEST(AtomicInt32, ConcurrentIncrementsAndDecrementsBalance) {
  AtomicInt32 a(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100000; ++i) (t % 2 == 0) ? a.Increment() : a.Decrement();
    });
  }
  // Four threads add 100000 each and four subtract as many, so one lost update would leave a
  // nonzero total.
  for (auto& t : threads) t.join();
  EXPECT_EQ(a.Get(), 0);
}

// Reference counting of RefCountedThreadSafePolicy objects through InterfaceRef, across threads.
#include "vq/zel/InterfaceRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vq/zel/RefCountedThreadSafePolicy.h"

namespace vq {
namespace zel {
namespace {

// Counts destructor runs; it is atomic because the last release can happen on any thread. Each
// test sets it to zero first.
std::atomic<int> gDeleted{0};

class Counted : public RefCountedThreadSafePolicy {
 public:
  ~Counted() override { ++gDeleted; }
};

TEST(InterfaceRefTest, HoldersShareOneObject) {
  gDeleted = 0;
  Counted* raw = new Counted;
  // A new object starts without a reference, so one is taken by hand for the holder to adopt.
  raw->AddReference();
  InterfaceRef<Counted> a(raw);  // adopts that reference
  {
    InterfaceRef<Counted> b(a);
    InterfaceRef<Counted> c;
    c = b;
    InterfaceRef<Counted> d(std::move(c));
    EXPECT_FALSE(c);
    EXPECT_EQ(d.Get(), raw);
  }
  EXPECT_EQ(gDeleted.load(), 0);
  // Detach empties the holder without releasing, so the caller now owes the Release that deletes
  // the object.
  Counted* detached = a.Detach();
  EXPECT_FALSE(a);
  EXPECT_EQ(detached->Release(), 0);
  EXPECT_EQ(gDeleted.load(), 1);
}

TEST(InterfaceRefTest, ConcurrentCopiesDeleteOnce) {
  gDeleted = 0;
  Counted* raw = new Counted;
  raw->AddReference();
  InterfaceRef<Counted> shared(raw);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared] {
      // Each pass adds and drops one reference; a lost update would delete the object early or not
      // at all.
      for (int i = 0; i < 20000; ++i) InterfaceRef<Counted> copy(shared);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(gDeleted.load(), 0);
  shared.Reset();
  EXPECT_EQ(gDeleted.load(), 1);
}

}  // namespace
}  // namespace zel
}  // namespace vq

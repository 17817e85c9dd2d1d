// A failing pthread_create cannot be provoked reliably, so this program puts its own in front of
// the C library's (symbol interposition) and makes it fail on request.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "vq/zel/osdep/OSException.h"
#include "vq/zel/osdep/Thread.h"

// ThreadSanitizer puts its own versions of these calls in front of the C library's; a program that
// replaces them as well cannot run under it.
#if defined(__SANITIZE_THREAD__)
TEST(ThreadFailure, NotUnderThreadSanitizer) { GTEST_SKIP() << "replaces calls the sanitizer intercepts"; }
#else

namespace {

std::atomic<int> g_failCreate{0};

}  // namespace

extern "C" int pthread_create(pthread_t* id, const pthread_attr_t* attr, void* (*body)(void*),
                              void* arg) {
  using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static std::atomic<Fn> real{nullptr};
  Fn f = real.load();
  if (f == nullptr) {
    f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_create"));
    real.store(f);
  }
  const int e = g_failCreate.exchange(0);
  if (e != 0) return e;
  return f(id, attr, body, arg);
}

using namespace vq::zel::osdep;
namespace ex = vq::zel::exception;

namespace {

class CountingThread : public Thread {
 public:
  ~CountingThread() override { JoinAndReset(); }
  std::atomic<int> runs{0};

 protected:
  uint32_t Run() override {
    runs.fetch_add(1);
    return 0;
  }
};

}  // namespace

TEST(ThreadFailure, FailedStartThrowsLeavesNothingToJoinAndCanBeRetriedAfterReset) {
  CountingThread t;
  g_failCreate = EAGAIN;
  try {
    t.Start("failing with a long name", 0);
    FAIL() << "start reported success";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSError(), EAGAIN);
    EXPECT_EQ(e.GetLine(), 472);
    EXPECT_STREQ(e.GetFile(), "vq/zel/osdep/Thread");
  }
  t.Join();  // no thread: returns at once
  EXPECT_FALSE(t.IsCurrentThread());
  EXPECT_THROW(t.GetScheduling(), PosixError);
  // The started flag stays set until JoinAndReset.
  EXPECT_THROW(t.Start("again", 0), ex::InvalidOperation);
  t.JoinAndReset();
  t.Start("again", 0);
  t.JoinAndReset();
  EXPECT_EQ(t.runs.load(), 1);
}

#endif  // __SANITIZE_THREAD__

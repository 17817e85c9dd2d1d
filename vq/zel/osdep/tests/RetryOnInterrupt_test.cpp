#include "vq/zel/osdep/RetryOnInterrupt.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <vector>

using vq::zel::osdep::RetryOnInterrupt;

namespace {

// A call that fails with the given errno values in turn, then returns `last`.
template <class R>
struct Scripted {
  std::vector<int> errors;
  R failure;
  R last;
  int calls = 0;
  R operator()() {
    if (static_cast<size_t>(calls) < errors.size()) {
      errno = errors[calls++];
      return failure;
    }
    ++calls;
    return last;
  }
};

}  // namespace

TEST(RetryOnInterrupt, RepeatsOnlyWhileInterrupted) {
  struct Row {
    std::vector<int> errors;
    ssize_t expected;
    int calls;
    int errnoAfter;
  };
  const Row rows[] = {
      {{}, 7, 1, 0},                  // no failure: one call
      {{EINTR, EINTR}, 7, 3, EINTR},  // interrupted twice, then the result
      {{EINTR, EIO}, -1, 2, EIO},     // another error ends it, errno kept
      {{EAGAIN}, -1, 1, EAGAIN},      // not an interruption: not repeated
  };
  for (const Row& row : rows) {
    errno = 0;
    Scripted<ssize_t> call{row.errors, -1, 7};
    EXPECT_EQ(RetryOnInterrupt([&] { return call(); }), row.expected);
    EXPECT_EQ(call.calls, row.calls);
    EXPECT_EQ(errno, row.errnoAfter);
  }
}

TEST(RetryOnInterrupt, NullIsThePointerFailure) {
  int target = 0;
  Scripted<int*> call{{EINTR, EINTR}, nullptr, &target};
  EXPECT_EQ(RetryOnInterrupt([&] { return call(); }), &target);
  EXPECT_EQ(call.calls, 3);
  Scripted<int*> failing{{EINTR, ENOENT}, nullptr, &target};
  EXPECT_EQ(RetryOnInterrupt([&] { return failing(); }), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

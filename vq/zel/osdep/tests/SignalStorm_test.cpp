// Reliability: a storm of SIGALRM every millisecond, with a handler installed without SA_RESTART so
// that every blocking system call it hits fails with EINTR, must change no byte count of the file
// classes and shorten no sleep. The storm only targets worker threads this test starts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vq/zel/osdep/BinaryFile.h"
#include "vq/zel/osdep/Sleep.h"
#include "vq/zel/osdep/TextFile.h"
#include "vq/zel/osdep/tests/TempDir.h"

using namespace vq::zel::osdep;
using vq::zel::AutoBuffer;
using vq::zel::NarrowString;
using vq::zel::WideString;
using vq::zel::testing::TempDir;

namespace {

constexpr uint32_t kTotal = 50u << 20;  // 50 MiB
constexpr uint32_t kChunk = 1u << 20;

std::atomic<long> g_handled{0};

// Sends SIGALRM to every registered thread once a millisecond until it goes.
class SignalStorm {
 public:
  SignalStorm() {
    struct sigaction action {};
    action.sa_handler = [](int) { g_handled.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls fail with EINTR
    sigaction(SIGALRM, &action, &old_);
    // A reader that gives up early must fail the test, not kill it: the daemon ignores SIGPIPE too.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe_);
    storm_ = std::thread([this] {
      while (!stop_) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          for (pthread_t t : targets_) pthread_kill(t, SIGALRM);
        }
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
      }
    });
  }
  ~SignalStorm() {
    stop_ = true;
    storm_.join();
    sigaction(SIGALRM, &old_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
  }
  // Registers the calling thread; it must unregister before it ends.
  void Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    targets_.push_back(pthread_self());
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = targets_.begin(); it != targets_.end(); ++it) {
      if (pthread_equal(*it, pthread_self())) {
        targets_.erase(it);
        break;
      }
    }
  }

 private:
  struct sigaction old_ {};
  struct sigaction oldPipe_ {};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<pthread_t> targets_;
  std::thread storm_;
};

// Runs f on a new thread that is inside the storm.
template <class F>
std::thread StormWorker(SignalStorm& storm, F f) {
  return std::thread([&storm, f] {
    storm.Join();
    f();
    storm.Leave();
  });
}

void Fill(std::vector<uint8_t>& chunk, uint32_t index) {
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 31 + index * 7);
}

bool Matches(const uint8_t* data, uint32_t size, uint32_t index) {
  for (uint32_t i = 0; i < size; ++i) {
    if (data[i] != static_cast<uint8_t>(i * 31 + index * 7)) return false;
  }
  return true;
}

int64_t MonotonicNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Writes kTotal bytes in chunks through Write; the number of bytes reported must be exact.
uint64_t WriteAll(BinaryFile& f) {
  std::vector<uint8_t> chunk(kChunk);
  uint64_t written = 0;
  for (uint32_t i = 0; i < kTotal / kChunk; ++i) {
    Fill(chunk, i);
    const int32_t n = f.Write(chunk.data(), kChunk);
    if (n != static_cast<int32_t>(kChunk)) break;
    written += static_cast<uint64_t>(n);
  }
  return written;
}

// Reads kTotal bytes back in chunks; counts only bytes that arrived complete and in order.
uint64_t ReadAll(BinaryFile& f) {
  uint64_t read = 0;
  for (uint32_t i = 0; i < kTotal / kChunk; ++i) {
    AutoBuffer chunk;
    if (f.ReadAppendExactly(chunk, kChunk) != static_cast<int32_t>(kChunk)) break;
    if (!Matches(chunk.Data(), chunk.Size(), i)) break;
    read += chunk.Size();
  }
  return read;
}

}  // namespace

TEST(SignalStorm, BinaryFileOnRegularFileKeepsEveryByte) {
  TempDir dir;
  const WideString path(dir.File("storm.bin").c_str());
  SignalStorm storm;
  const long before = g_handled.load();
  uint64_t written = 0;
  uint64_t read = 0;
  std::thread worker = StormWorker(storm, [&] {
    {
      BinaryFile out(path, BinaryFile::kCreate | BinaryFile::kWrite | BinaryFile::kTruncate);
      written = WriteAll(out);
      out.Flush();
    }
    BinaryFile in(path, BinaryFile::kRead);
    read = ReadAll(in);
    char extra;
    EXPECT_EQ(in.ReadSome(&extra, 1), 0);  // nothing beyond
  });
  worker.join();
  EXPECT_EQ(written, kTotal);
  EXPECT_EQ(read, kTotal);
  EXPECT_GT(g_handled.load(), before);
}

// A pipe blocks the reader and the writer, so here the storm really interrupts open, read and
// write with EINTR (and writes with partial counts).
TEST(SignalStorm, BinaryFileOnFifoKeepsEveryByte) {
  TempDir dir;
  const std::string fifo = dir.File("storm.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const WideString path(fifo.c_str());
  SignalStorm storm;
  const long before = g_handled.load();
  uint64_t written = 0;
  uint64_t read = 0;
  int32_t block = 0;
  AutoBuffer blockBytes;
  std::thread writer = StormWorker(storm, [&] {
    SleepMilliseconds(50);  // the reader waits in open meanwhile
    BinaryFile out(path, BinaryFile::kWrite);
    written = WriteAll(out);
    std::vector<uint8_t> tail(300000);
    Fill(tail, 99);
    out.WriteSizedBlock(vq::zel::ByteRange{tail.data(), static_cast<uint32_t>(tail.size())}, true);
  });
  std::thread reader = StormWorker(storm, [&] {
    BinaryFile in(path, BinaryFile::kRead);
    read = ReadAll(in);
    block = in.ReadSizedBlock(blockBytes, true);
  });
  writer.join();
  reader.join();
  EXPECT_EQ(written, kTotal);
  EXPECT_EQ(read, kTotal);
  EXPECT_EQ(block, 300004);
  EXPECT_TRUE(Matches(blockBytes.Data(), blockBytes.Size(), 99));
  EXPECT_GT(g_handled.load(), before + 10);
}

TEST(SignalStorm, TextFileKeepsEveryByteAndLine) {
  TempDir dir;
  const std::string path = dir.File("storm.txt");
  const std::string line = std::string(63, 'x') + "\n";
  const uint32_t lines = kTotal / static_cast<uint32_t>(line.size());
  SignalStorm storm;
  uint64_t written = 0;
  uint64_t readBytes = 0;
  uint32_t readLines = 0;
  std::thread worker = StormWorker(storm, [&] {
    {
      TextFile out(path.c_str(), TextFile::kWrite);
      for (uint32_t i = 0; i < lines; ++i) {
        const int32_t n = out.Write(line.data(), static_cast<uint32_t>(line.size()));
        if (n < 0) break;
        written += static_cast<uint64_t>(n);
      }
      EXPECT_EQ(out.Close(), 0);
    }
    TextFile in(path.c_str(), TextFile::kRead);
    for (;;) {
      const NarrowString got = in.ReadLine();
      if (got.Length() <= 1) break;  // "\n" after the last line, then empty
      if (got.Length() != line.size()) break;
      readBytes += got.Length();
      ++readLines;
    }
  });
  worker.join();
  EXPECT_EQ(written, static_cast<uint64_t>(lines) * line.size());
  EXPECT_EQ(readLines, lines);
  EXPECT_EQ(readBytes, written);
}

TEST(SignalStorm, SleepIsNeverShortened) {
  SignalStorm storm;
  const long before = g_handled.load();
  int64_t slept = 0;
  std::thread worker = StormWorker(storm, [&] {
    const int64_t start = MonotonicNanoseconds();
    SleepMilliseconds(1500);
    slept = MonotonicNanoseconds() - start;
  });
  worker.join();
  EXPECT_GE(slept, 1500 * 1000000LL);
#if !defined(__SANITIZE_THREAD__)  // the sanitizer holds signals back until the sleep returns
  EXPECT_GT(g_handled.load(), before + 100);  // the sleep really was interrupted, many times
#else
  (void)before;
#endif
}

// A deliberate data race in our code on a Thrift worker thread, the way an RPC handler runs: the
// task writes a value, the main thread reads it after a relaxed flag, which orders nothing for the
// sanitizer. TsanSuppressions_test runs this program and expects the race to be reported.
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/ThreadManager.h>

#include <atomic>
#include <memory>
#include <thread>

using apache::thrift::concurrency::Runnable;
using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::concurrency::ThreadManager;

namespace {

int racedValue;
std::atomic<bool> written{false};

__attribute__((noinline)) void WriteOnThriftWorker() {
  racedValue = 1;
  written.store(true, std::memory_order_relaxed);
}

class RacingTask : public Runnable {
 public:
  void run() override { WriteOnThriftWorker(); }
};

}  // namespace

int main() {
  auto manager = ThreadManager::newSimpleThreadManager(1);
  manager->threadFactory(std::make_shared<ThreadFactory>());
  manager->start();
  // Held until the manager has stopped, so that the task's release happens in one place only.
  auto task = std::make_shared<RacingTask>();
  manager->add(task);
  while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
  const int seen = racedValue;
  manager->stop();
  return seen == 1 ? 0 : 1;
}

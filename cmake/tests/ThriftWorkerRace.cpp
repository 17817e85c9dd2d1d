// A deliberate data race in our code on a Thrift worker thread, the way an RPC handler runs
// (DeliberateRace.h). TsanSuppressions_test runs this program and expects the race to be reported.
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/ThreadManager.h>

#include <memory>

#include "DeliberateRace.h"

using apache::thrift::concurrency::Runnable;
using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::concurrency::ThreadManager;

namespace {

__attribute__((noinline)) void WriteOnThriftWorker() { deliberate_race::Write(); }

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
  const int seen = deliberate_race::AwaitAndRead();
  manager->stop();
  return seen == 1 ? 0 : 1;
}

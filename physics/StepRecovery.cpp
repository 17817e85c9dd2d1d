/*
 * Gives ODE a single-threaded job queue and a step memory manager whose state can be reset when a
 * step is abandoned part-way. PrepareWorldForSteps installs both on a world, StepInProgress marks
 * the world whose step is running so that its blocks are recorded under it, and RecoverFailedStep
 * drops the leftover jobs and frees that world's blocks. The queue, the block table and the
 * current world are process-wide and have no locking here, so steps and recovery must not overlap.
 */
#include "physics/StepRecovery.h"

#include <cstdlib>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fbode {

namespace {

struct Wait {
  bool done = false;
};

// A posted call: it runs once nothing it depends on is pending, and completes once it has run and
// whatever it added as dependencies while running has completed too.
struct Job {
  // Dependencies still outstanding, plus one hold while the call itself runs.
  size_t pending = 0;
  bool ran = false;
  Job* dependent = nullptr;
  Wait* wait = nullptr;
  int* summaryFault = nullptr;
  // Set when the call returns 0 or when a job that this one depends on completed with a fault.
  int fault = 0;
  dThreadedCallFunction* call = nullptr;
  void* context = nullptr;
  dcallindex_t index = 0;
};

class Jobs {
 public:
  // Reuses a finished job if there is one. Each job handed out stays in live_ until Complete or
  // Forget returns it to free_.
  Job* New() {
    Job* job;
    if (free_.empty()) {
      owned_.push_back(std::make_unique<Job>());
      job = owned_.back().get();
    } else {
      job = free_.back();
      free_.pop_back();
    }
    *job = Job();
    live_.insert(job);
    return job;
  }

  // Does not raise the dependent's count: whoever posts must have counted this job there already,
  // through the dependent's own initial count or Alter. A job posted with a count of 0 is ready at
  // once, but runs only inside RunUntil.
  void Post(int* summaryFault, dCallReleaseeID* releasee, ddependencycount_t dependencies, dCallReleaseeID dependent,
            dCallWaitID wait, dThreadedCallFunction* call, void* context, dcallindex_t index) {
    Job* job = New();
    job->pending = dependencies;
    job->dependent = reinterpret_cast<Job*>(dependent);
    job->wait = reinterpret_cast<Wait*>(wait);
    job->summaryFault = summaryFault;
    job->call = call;
    job->context = context;
    job->index = index;
    if (releasee != nullptr) *releasee = reinterpret_cast<dCallReleaseeID>(job);
    if (job->wait != nullptr) job->wait->done = false;
    if (job->pending == 0) ready_.push_back(job);
  }

  void Alter(Job* job, ddependencychange_t change) {
    // The change may be negative; unsigned arithmetic wraps, so 1 plus -1 gives 0. A count can
    // reach 0 twice in a job's life: before the call, which queues it, and after the call, which
    // completes it.
    job->pending += change;
    if (job->pending != 0) return;
    if (job->ran) {
      Complete(job);
    } else {
      ready_.push_back(job);
    }
  }

  // Runs ready jobs until wait is done (or nothing is left to run).
  bool RunUntil(const Wait* wait) {
    // Stops as soon as the wait is done, even if other jobs are still ready; those stay queued for
    // a later wait.
    while (!wait->done && !ready_.empty()) {
      Job* job = ready_.front();
      ready_.pop_front();
      job->pending = 1;  // held while it runs, so that its own sub-calls cannot complete it
      job->ran = true;
      // If the call posts two sub-calls and adds 2 to this job, the count goes from 1 to 3, the
      // release below leaves 2, and the second sub-call to finish completes the job. If the call
      // throws, the release is skipped and the job stays in live_ for Forget.
      if (!job->call(job->context, job->index, reinterpret_cast<dCallReleaseeID>(job))) job->fault = 1;
      Alter(job, -1);
    }
    return wait->done;
  }

  void Forget() {
    // Queued jobs must go too, or the next step's wait would run calls whose contexts belong to
    // the abandoned step.
    ready_.clear();
    for (Job* job : live_) free_.push_back(job);
    live_.clear();
  }

 private:
  void Complete(Job* job) {
    if (job->summaryFault != nullptr) *job->summaryFault = job->fault;
    if (job->wait != nullptr) job->wait->done = true;
    Job* dependent = job->dependent;
    // Passed on before the dependent is released below, since that release may complete it and
    // write out its fault at once.
    if (dependent != nullptr && job->fault) dependent->fault = 1;
    live_.erase(job);
    free_.push_back(job);
    if (dependent != nullptr) Alter(dependent, -1);
  }

  std::vector<std::unique_ptr<Job>> owned_;
  std::vector<Job*> free_;
  std::unordered_set<Job*> live_;
  std::deque<Job*> ready_;
};

Jobs& TheJobs() {
  static Jobs* jobs = new Jobs;  // never destroyed: worlds may be stepped or destroyed at exit
  return *jobs;
}

// No threads: the mutexes guard nothing, but ODE wants distinct non-null groups.
dMutexGroupID AllocMutexGroup(dThreadingImplementationID, dmutexindex_t, const char* const*) {
  return reinterpret_cast<dMutexGroupID>(new char);
}
void FreeMutexGroup(dThreadingImplementationID, dMutexGroupID group) { delete reinterpret_cast<char*>(group); }
void LockMutex(dThreadingImplementationID, dMutexGroupID, dmutexindex_t) {}
void UnlockMutex(dThreadingImplementationID, dMutexGroupID, dmutexindex_t) {}

dCallWaitID AllocWait(dThreadingImplementationID) { return reinterpret_cast<dCallWaitID>(new Wait); }
void ResetWait(dThreadingImplementationID, dCallWaitID wait) { reinterpret_cast<Wait*>(wait)->done = false; }
void FreeWait(dThreadingImplementationID, dCallWaitID wait) { delete reinterpret_cast<Wait*>(wait); }

void PostCall(dThreadingImplementationID, int* summaryFault, dCallReleaseeID* releasee, ddependencycount_t dependencies,
              dCallReleaseeID dependent, dCallWaitID wait, dThreadedCallFunction* call, void* context,
              dcallindex_t index, const char*) {
  TheJobs().Post(summaryFault, releasee, dependencies, dependent, wait, call, context, index);
}

void AlterDependencies(dThreadingImplementationID, dCallReleaseeID job, ddependencychange_t change) {
  TheJobs().Alter(reinterpret_cast<Job*>(job), change);
}

void WaitCall(dThreadingImplementationID, int* status, dCallWaitID wait, const dThreadedWaitTime*, const char*) {
  const bool done = TheJobs().RunUntil(reinterpret_cast<Wait*>(wait));
  // Status 0 means that the queue ran dry before the wait was done.
  if (status != nullptr) *status = done ? 1 : 0;
}

unsigned ThreadCount(dThreadingImplementationID) { return 0; }  // the stepping thread alone
// Reports success without reserving anything, because the queue and the job pool grow on demand.
int Preallocate(dThreadingImplementationID, ddependencycount_t) { return 1; }

// The entries are positional and must keep the order of ODE's structure.
const dThreadingFunctionsInfo kFunctions = {
    sizeof(dThreadingFunctionsInfo), AllocMutexGroup, FreeMutexGroup, LockMutex, UnlockMutex, AllocWait, ResetWait,
    FreeWait, PostCall, AlterDependencies, WaitCall, ThreadCount, Preallocate,
};

// The step memory manager: plain heap blocks, each noted with the world whose step allocated it.
dWorldID gStepping = nullptr;

std::unordered_map<void*, dWorldID>& Blocks() {
  static auto* blocks = new std::unordered_map<void*, dWorldID>;
  return *blocks;
}

void* AllocBlock(dsizeint size) {
  // At least one byte is requested, so that a null result means failure and not an empty block.
  void* block = std::malloc(size > 0 ? size : 1);
  if (block != nullptr) Blocks()[block] = gStepping;
  return block;
}

void* ShrinkBlock(void* block, dsizeint, dsizeint smaller) {
  auto it = Blocks().find(block);
  const dWorldID owner = it != Blocks().end() ? it->second : gStepping;
  // A size of 0 is avoided because realloc may then free the block and return null, which the next
  // line would take for a failure that left the block intact.
  void* moved = std::realloc(block, smaller > 0 ? smaller : 1);
  if (moved == nullptr) return block;  // the old block still serves
  // Erased before the new entry is written: when realloc shrinks in place, moved equals block, and
  // erasing afterwards would drop the record just made.
  if (it != Blocks().end()) Blocks().erase(it);
  Blocks()[moved] = owner;
  return moved;
}

void FreeBlock(void* block, dsizeint) {
  // Without this, RecoverFailedStep would free the block a second time.
  Blocks().erase(block);
  std::free(block);
}

dWorldStepMemoryFunctionsInfo MemoryFunctions() {
  dWorldStepMemoryFunctionsInfo functions;
  functions.struct_size = sizeof functions;
  functions.alloc_block = AllocBlock;
  functions.shrink_block = ShrinkBlock;
  functions.free_block = FreeBlock;
  return functions;
}

}  // namespace

// Needed before a world's steps if RecoverFailedStep is to find their memory: blocks from another
// memory manager are not in the table.
void PrepareWorldForSteps(dWorldID w) {
  // The implementation id is never read through: a non-null token is enough.
  static char token;
  dWorldSetStepThreadingImplementation(w, &kFunctions, reinterpret_cast<dThreadingImplementationID>(&token));
  // Static, like the token and the function table, so that the address given to ODE stays valid
  // after this function returns.
  static const dWorldStepMemoryFunctionsInfo memory = MemoryFunctions();
  dWorldSetStepMemoryManager(w, &memory);
}

StepInProgress::StepInProgress(dWorldID w) { gStepping = w; }

// Resets to null and not to an earlier world, so these scopes must not be nested.
StepInProgress::~StepInProgress() { gStepping = nullptr; }

void RecoverFailedStep(dWorldID w) {
  TheJobs().Forget();
  // Comes before the sweep: what ODE still holds goes back through FreeBlock, which also removes
  // its records. The loop then frees only blocks that the abandoned step left without an owner; in
  // the opposite order ODE would release memory already freed.
  dWorldCleanupWorkingMemory(w);
  for (auto it = Blocks().begin(); it != Blocks().end();) {
    if (it->second == w) {
      std::free(it->first);
      // Erasing returns the next entry, which keeps the walk valid; blocks recorded for other
      // worlds are left alone.
      it = Blocks().erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace fbode

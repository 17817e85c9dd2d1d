/*
 * Keeps the simulated state in memory, reached through one process-wide object of each of the
 * three kinds. Each operation locks its own object's non-recursive mutex, so code already running
 * under that lock must not call back into the same object. Queries return copies, which stay
 * usable after the lock is dropped. Handles come from counters that only rise.
 */
#include "SimState.h"

#include <cstdio>
#include <cstdlib>

namespace ntcoreffi_sim {
namespace detail {

void CallLog::Add(Call call) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Counted separately from the bounded deque, so dropping an old call never lowers its function's
  // count.
  ++counts_[call.function];
  if (calls_.size() == kLogLimit) calls_.pop_front();
  calls_.push_back(std::move(call));
}

std::vector<Call> CallLog::All() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return std::vector<Call>(calls_.begin(), calls_.end());
}

uint64_t CallLog::Count(std::string_view function) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // A lookup with find leaves no zero entry behind for a function that was never called.
  auto it = counts_.find(function);
  return it == counts_.end() ? 0 : it->second;
}

void CallLog::Clear(bool counts) {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.clear();
  if (counts) counts_.clear();
}

void* Allocations::Allocate(size_t bytes) {
  // malloc(0) may return null, which would look like exhausted memory here.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) {
    std::fprintf(stderr, "ntcoreffi stand-in: out of memory for %zu bytes\n", bytes);
    std::abort();
  }
  std::lock_guard<std::mutex> hold(mutex_);
  live_.insert(block);
  return block;
}

void Allocations::Release(void* block) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The block leaves the set before it is freed. In the other order, another thread could
    // receive the same address from malloc and have its fresh entry erased.
    if (live_.erase(block) == 0) {
      ++faults_;
      return;
    }
  }
  std::free(block);
}

size_t Allocations::Outstanding() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return live_.size();
}

uint64_t Allocations::Faults() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return faults_;
}

void Allocations::ClearFaults() {
  std::lock_guard<std::mutex> hold(mutex_);
  faults_ = 0;
}

NT_Inst TopicTable::CreateInstance() {
  std::lock_guard<std::mutex> hold(mutex_);
  return nextInstance_++;
}

void TopicTable::DestroyInstance(NT_Inst inst) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = topics_.begin(); it != topics_.end();) {
    // erase returns the following iterator, which keeps the loop valid after a removal.
    it = it->second.inst == inst ? topics_.erase(it) : std::next(it);
  }
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    it = it->second.inst == inst ? listeners_.erase(it) : std::next(it);
  }
}

NT_Topic TopicTable::AddTopic(NT_Inst inst, const std::string& name, NT_Type type) {
  std::lock_guard<std::mutex> hold(mutex_);
  NT_Topic handle = nextTopic_++;
  Topic& t = topics_[handle];
  t.inst = inst;
  t.name = name;
  t.type = type;
  return handle;
}

bool TopicTable::SetValue(NT_Handle topic, const Value& value, int64_t time, int64_t serverTime) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = topics_.find(topic);
  if (it == topics_.end()) return false;
  it->second.value = value;
  // An unassigned value clears the current value but keeps the type the topic had.
  if (value.type != NT_UNASSIGNED) it->second.type = value.type;
  it->second.time = time;
  it->second.serverTime = serverTime;
  return true;
}

std::vector<NT_Topic> TopicTable::Find(NT_Inst inst, const std::string& prefix, unsigned int types) const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<NT_Topic> found;
  for (const auto& [handle, t] : topics_) {
    // compare clips to the name's length, so a name shorter than the prefix fails and an empty
    // prefix matches all names.
    if (t.inst != inst || t.name.compare(0, prefix.size(), prefix) != 0) continue;
    // An untyped topic has no bits set, so only mask 0 finds it.
    if (types != 0 && (t.type & types) == 0) continue;
    found.push_back(handle);
  }
  return found;
}

NT_Listener TopicTable::AddListener(Listener listener) {
  std::lock_guard<std::mutex> hold(mutex_);
  NT_Listener handle = nextListener_++;
  listeners_[handle] = std::move(listener);
  return handle;
}

size_t TopicTable::ListenerCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return listeners_.size();
}

std::vector<Listener> TopicTable::ListenersFor(NT_Inst inst, unsigned int flags, const std::string& name) const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<Listener> found;
  for (const auto& entry : listeners_) {
    const Listener& l = entry.second;
    // Unlike the type mask in Find, a mask of 0 matches nothing here.
    if (l.inst == inst && (l.mask & flags) != 0 && name.compare(0, l.prefix.size(), l.prefix) == 0) {
      found.push_back(l);
    }
  }
  return found;
}

void TopicTable::Clear() {
  // The handle counters carry on, so an old handle does not name a topic added later.
  std::lock_guard<std::mutex> hold(mutex_);
  topics_.clear();
  listeners_.clear();
}

CallLog& Log() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static CallLog* log = new CallLog;
  return *log;
}

Allocations& Heap() {
  static Allocations* heap = new Allocations;
  return *heap;
}

TopicTable& Table() {
  static TopicTable* table = new TopicTable;
  return *table;
}

}  // namespace detail
}  // namespace ntcoreffi_sim

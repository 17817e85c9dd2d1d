// The state behind the ntcoreffi stand-in: three parts, each with its own lock.
//   CallLog      what arrived (bounded) and how often each function was called;
//   Allocations  what ntcore handed out and has not got back;
//   TopicTable   instances, topics with their current values, and listeners.
// Lock order: TopicTable, then Allocations (a getter allocates its result while it reads the value).
// The log is written after the other locks are released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "ntcoreffi_sim.h"

namespace ntcoreffi_sim {
namespace detail {

class CallLog {
 public:
  void Add(Call call);
  std::vector<Call> All() const;
  uint64_t Count(std::string_view function) const;
  void Clear(bool counts);

 private:
  mutable std::mutex mutex_;
  std::deque<Call> calls_;
  std::map<std::string_view, uint64_t> counts_;  // keys are the functions' names, string literals
};

class Allocations {
 public:
  // A tracked block of at least one byte; aborts when memory is exhausted.
  void* Allocate(size_t bytes);
  // Gives a block back; null is ignored, anything not outstanding counts as a release fault.
  void Release(void* block);
  size_t Outstanding() const;
  uint64_t Faults() const;
  void ClearFaults();

 private:
  mutable std::mutex mutex_;
  std::unordered_set<void*> live_;
  uint64_t faults_ = 0;
};

struct Topic {
  NT_Inst inst = 0;
  std::string name;
  unsigned int type = NT_UNASSIGNED;
  Value value;  // type NT_UNASSIGNED: none yet
  int64_t time = 0;
  int64_t serverTime = 0;
};

struct Listener {
  NT_Inst inst = 0;
  std::string prefix;
  unsigned int mask = 0;
  void* data = nullptr;
  NT_ListenerCallback callback = nullptr;
};

class TopicTable {
 public:
  NT_Inst CreateInstance();
  void DestroyInstance(NT_Inst inst);
  NT_Topic AddTopic(NT_Inst inst, const std::string& name, NT_Type type);
  bool SetValue(NT_Handle topic, const Value& value, int64_t time, int64_t serverTime);

  // Runs read(topic) under the table's lock when the handle names a topic; false otherwise.
  template <class F>
  bool WithTopic(NT_Handle handle, F&& read) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = topics_.find(handle);
    if (it == topics_.end()) return false;
    read(it->second);
    return true;
  }

  // Topics of the instance matching prefix and type mask, in creation order.
  std::vector<NT_Topic> Find(NT_Inst inst, const std::string& prefix, unsigned int types) const;

  NT_Listener AddListener(Listener listener);
  size_t ListenerCount() const;
  // Listeners that an event of the instance with these flags on this topic name reaches.
  std::vector<Listener> ListenersFor(NT_Inst inst, unsigned int flags, const std::string& name) const;

  void Clear();

 private:
  mutable std::mutex mutex_;
  NT_Inst nextInstance_ = 0x10000;
  NT_Handle nextTopic_ = 1;
  NT_Listener nextListener_ = 0x20000;
  std::map<NT_Handle, Topic> topics_;  // handles rise, so this is creation order
  std::map<NT_Listener, Listener> listeners_;
};

CallLog& Log();
Allocations& Heap();
TopicTable& Table();

}  // namespace detail
}  // namespace ntcoreffi_sim

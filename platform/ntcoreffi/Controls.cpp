// The test controls of ntcoreffi_sim.h over the stand-in's state.
#include "SimState.h"

namespace ntcoreffi_sim {

using detail::Heap;
using detail::Log;
using detail::Table;

void Reset() {
  Table().Clear();
  Log().Clear(true);
  Heap().ClearFaults();
}

NT_Inst CreateInstance() { return Table().CreateInstance(); }

NT_Topic AddTopic(NT_Inst inst, const std::string& name, NT_Type type) { return Table().AddTopic(inst, name, type); }

bool SetValue(NT_Topic topic, const Value& value, int64_t time, int64_t serverTime) {
  return Table().SetValue(topic, value, time, serverTime);
}

// The locals are filled inside the callback and handed out after it, so if the callback does not
// run the caller gets a default Value and both times 0. Either time pointer may be null.
Value CurrentValue(NT_Topic topic, int64_t* time, int64_t* serverTime) {
  Value value;
  int64_t t = 0, st = 0;
  Table().WithTopic(topic, [&](const detail::Topic& found) {
    value = found.value;
    t = found.time;
    st = found.serverTime;
  });
  if (time != nullptr) *time = t;
  if (serverTime != nullptr) *serverTime = st;
  return value;
}

std::vector<Call> Calls() { return Log().All(); }

std::vector<Call> CallsOf(std::string_view function) {
  std::vector<Call> matching;
  for (Call& c : Log().All()) {
    if (c.function == function) matching.push_back(std::move(c));
  }
  return matching;
}

uint64_t CallCount(std::string_view function) { return Log().Count(function); }

void ClearCalls() { Log().Clear(false); }

size_t OutstandingAllocations() { return Heap().Outstanding(); }

uint64_t ReleaseFaults() { return Heap().Faults(); }

size_t ListenerCount() { return Table().ListenerCount(); }

size_t Deliver(NT_Inst inst, const NT_Event& event) {
  std::string name;
  // A non-null name is used as given, even with length 0; a null one is looked up from the topic
  // handle.
  if (event.topicName.str != nullptr) {
    name.assign(event.topicName.str, event.topicName.len);
  } else {
    Table().WithTopic(event.topic, [&](const detail::Topic& t) { name = t.name; });
  }
  // The matches are held in a local vector, so a callback that adds or removes listeners does not
  // disturb the loop.
  std::vector<detail::Listener> reached = Table().ListenersFor(inst, event.flags, name);
  for (const detail::Listener& l : reached) {
    if (l.callback != nullptr) l.callback(l.data, &event);
  }
  // Counts the listeners matched, not the callbacks run: two matches, one of them with a null
  // callback, give one call and the result 2.
  return reached.size();
}

}  // namespace ntcoreffi_sim

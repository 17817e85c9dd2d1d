// Test controls of the ntcoreffi stand-in (ntcoreffi.h).
//
// The stand-in simulates ntcore's flat interface over an in-memory table, not a network: instances,
// topics with a name, a type and a current value with its two times, and prefix listeners. Tests set
// topics and values, build event arrays the way ntcore's event queue hands them out, deliver events
// to listeners, and read what the interface saw and handed out:
//   - the call log: every call with the defaults, pairs, prefixes, masks and times it received, and
//     every dispose and release call with the pointer it was given;
//   - the allocations still outstanding: strings, arrays, topic arrays and names that a getter or
//     query handed out and that have not come back through their dispose or release call;
//   - release faults: dispose or release calls with a pointer that was not outstanding.
// Everything here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ntcoreffi.h"

namespace ntcoreffi_sim {

// A value as tests give it: its type and the member that goes with the type.
struct Value {
  unsigned int type = NT_UNASSIGNED;  // an NT_Type code, or any other number
  NT_Bool boolean = 0;
  int64_t integer = 0;
  float f = 0;
  double d = 0;
  std::string bytes;  // NT_STRING and NT_RAW
  std::vector<NT_Bool> booleans;
  std::vector<int64_t> integers;
  std::vector<float> floats;
  std::vector<double> doubles;
  std::vector<std::string> strings;

  static Value Boolean(NT_Bool v);
  static Value Integer(int64_t v);
  static Value Float(float v);
  static Value Double(double v);
  static Value String(std::string v);
  static Value Raw(std::string v);
  static Value BooleanArray(std::vector<NT_Bool> v);
  static Value IntegerArray(std::vector<int64_t> v);
  static Value FloatArray(std::vector<float> v);
  static Value DoubleArray(std::vector<double> v);
  static Value StringArray(std::vector<std::string> v);
};

// One call of the interface, as it arrived.
struct Call {
  std::string_view function;      // "NT_GetAtomicDouble", "NT_StopClient", ...
  NT_Handle handle = 0;           // subscriber, publisher, instance or topic
  const void* pointer = nullptr;  // the default, pair array or prefix as passed; the pointer given
                                  // to a release call
  const void* record = nullptr;   // the record a getter filled or a dispose call was given
  uint64_t count = 0;             // the default's, array's or prefix's count
  int64_t integer = 0;            // boolean and integer defaults, the publish time, a type mask or
                                  // listener mask
  double real = 0;                // float and double defaults
  std::string bytes;              // string, raw and numeric-array defaults (the elements' bytes),
                                  // prefixes
  std::vector<std::string> strings;  // string-array defaults and published arrays
  void* data = nullptr;           // a listener's data
  NT_ListenerCallback callback = nullptr;
};

// Calls kept in the log; older ones are dropped (CallCount still counts them).
constexpr size_t kLogLimit = 4096;

// Forgets instances, topics, listeners, the log, the call counts and the release faults.
// Allocations still outstanding stay counted: their owners may still give them back.
void Reset();

NT_Inst CreateInstance();
// A topic of the instance; its type is that of the last value set, or `type` until then.
NT_Topic AddTopic(NT_Inst inst, const std::string& name, NT_Type type = NT_UNASSIGNED);
// Makes value the topic's current value; false for an unknown topic.
bool SetValue(NT_Topic topic, const Value& value, int64_t time, int64_t serverTime);
// The topic's current value (type NT_UNASSIGNED when it has none) and its times.
Value CurrentValue(NT_Topic topic, int64_t* time = nullptr, int64_t* serverTime = nullptr);

// The log, oldest first; calls of one function; the number of calls of it since Reset.
std::vector<Call> Calls();
std::vector<Call> CallsOf(std::string_view function);
uint64_t CallCount(std::string_view function);
void ClearCalls();

size_t OutstandingAllocations();
uint64_t ReleaseFaults();

size_t ListenerCount();
// Calls, on this thread, every listener of the instance whose mask shares a bit with the event's
// flags and whose prefix starts the event topic's name; returns how many were called.
size_t Deliver(NT_Inst inst, const NT_Event& event);

// An array of events as ntcore's queue hands it out. The events point into storage the array
// owns, which lives as long as the array; adding events never moves what earlier ones point to.
class EventArray {
 public:
  EventArray();
  ~EventArray();
  EventArray(const EventArray&) = delete;
  EventArray& operator=(const EventArray&) = delete;

  // A value event (flags carry the value bits) of the topic; returns its index.
  size_t AddValue(unsigned int flags, NT_Topic topic, const Value& value, int64_t time, int64_t serverTime);
  // A publish or unpublish event with the topic's name.
  size_t AddTopic(unsigned int flags, const std::string& name);
  // An event carrying both: value bits and topic bits in flags.
  size_t Add(unsigned int flags, NT_Topic topic, const std::string& name, const Value& value, int64_t time,
             int64_t serverTime);

  NT_Event* data() { return events_.data(); }
  size_t size() const { return events_.size(); }
  NT_Event& operator[](size_t i) { return events_[i]; }

 private:
  struct Storage;
  std::vector<NT_Event> events_;
  std::deque<std::unique_ptr<Storage>> storage_;
};

// Fills *out to show value, pointing into storage that the caller keeps alive and unchanged.
// `pairs` receives the string pairs of a string array.
void ExposeValue(const Value& value, std::vector<NT_String>* pairs, NT_Value* out);

}  // namespace ntcoreffi_sim

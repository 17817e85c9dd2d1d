// Values as tests give them, shown as ntcore's records, and event arrays built from them.
#include <utility>

#include "ntcoreffi_sim.h"

namespace ntcoreffi_sim {

namespace {

// The member pointer selects the one field to fill, the others keeping their defaults. Type and
// member must belong together, because ExposeValue picks the field to read from the type alone.
template <class T>
Value Make(NT_Type type, T Value::*member, T v) {
  Value x;
  x.type = type;
  x.*member = std::move(v);
  return x;
}

}  // namespace

Value Value::Boolean(NT_Bool v) { return Make(NT_BOOLEAN, &Value::boolean, v); }
Value Value::Integer(int64_t v) { return Make(NT_INTEGER, &Value::integer, v); }
Value Value::Float(float v) { return Make(NT_FLOAT, &Value::f, v); }
Value Value::Double(double v) { return Make(NT_DOUBLE, &Value::d, v); }
// Strings and raw values share the bytes field, so the type is all that tells them apart.
Value Value::String(std::string v) { return Make(NT_STRING, &Value::bytes, std::move(v)); }
Value Value::Raw(std::string v) { return Make(NT_RAW, &Value::bytes, std::move(v)); }
Value Value::BooleanArray(std::vector<NT_Bool> v) { return Make(NT_BOOLEAN_ARRAY, &Value::booleans, std::move(v)); }
Value Value::IntegerArray(std::vector<int64_t> v) { return Make(NT_INTEGER_ARRAY, &Value::integers, std::move(v)); }
Value Value::FloatArray(std::vector<float> v) { return Make(NT_FLOAT_ARRAY, &Value::floats, std::move(v)); }
Value Value::DoubleArray(std::vector<double> v) { return Make(NT_DOUBLE_ARRAY, &Value::doubles, std::move(v)); }
Value Value::StringArray(std::vector<std::string> v) {
  return Make(NT_STRING_ARRAY, &Value::strings, std::move(v));
}

// Nothing is copied for strings and arrays: out points into value, and for string arrays also into
// *pairs. Both must outlive out and stay unchanged while it is in use. The pairs vector is touched
// for string arrays alone.
void ExposeValue(const Value& value, std::vector<NT_String>* pairs, NT_Value* out) {
  *out = NT_Value();
  out->type = value.type;
  switch (value.type) {
    case NT_BOOLEAN: out->payload.boolean = value.boolean; break;
    case NT_INTEGER: out->payload.integer = value.integer; break;
    case NT_FLOAT: out->payload.f = value.f; break;
    case NT_DOUBLE: out->payload.d = value.d; break;
    case NT_STRING: out->payload.string = {value.bytes.data(), value.bytes.size()}; break;
    case NT_RAW:
      out->payload.raw.data = reinterpret_cast<const uint8_t*>(value.bytes.data());
      out->payload.raw.size = value.bytes.size();
      break;
    case NT_BOOLEAN_ARRAY: out->payload.booleans = {value.booleans.data(), value.booleans.size()}; break;
    case NT_INTEGER_ARRAY: out->payload.integers = {value.integers.data(), value.integers.size()}; break;
    case NT_FLOAT_ARRAY: out->payload.floats = {value.floats.data(), value.floats.size()}; break;
    case NT_DOUBLE_ARRAY: out->payload.doubles = {value.doubles.data(), value.doubles.size()}; break;
    case NT_STRING_ARRAY:
      // The data pointer is taken after the loop because push_back can move the pairs as the
      // vector grows. For {"a", "bc"} the payload is two pairs with lengths 1 and 2.
      pairs->clear();
      for (const std::string& s : value.strings) pairs->push_back({s.data(), s.size()});
      out->payload.strings = {pairs->data(), pairs->size()};
      break;
    // Another type keeps its type code with the freshly reset payload.
    default: break;
  }
}

// Owns what one event points to. It is allocated separately for each event so that its address
// holds while storage_ grows; a short string can keep its characters inside the object, and moving
// that would leave the event's pointers behind.
struct EventArray::Storage {
  Value value;
  std::string name;
  std::vector<NT_String> pairs;
};

// Constructor and destructor are defined here, where Storage is complete, since destroying a
// unique_ptr to it needs the full type.
EventArray::EventArray() = default;
EventArray::~EventArray() = default;

size_t EventArray::Add(unsigned int flags, NT_Topic topic, const std::string& name, const Value& value, int64_t time,
                       int64_t serverTime) {
  storage_.push_back(std::make_unique<Storage>());
  Storage& s = *storage_.back();
  // The arguments are copied first and the event is built from the copies, so callers may pass
  // temporaries.
  s.value = value;
  s.name = name;
  NT_Event e = NT_Event();
  e.flags = flags;
  e.topic = topic;
  e.topicName = {s.name.data(), s.name.size()};
  ExposeValue(s.value, &s.pairs, &e.value);
  // The times are set after ExposeValue, which resets the whole record and would wipe them.
  e.value.time = time;
  e.value.serverTime = serverTime;
  events_.push_back(e);
  return events_.size() - 1;
}

size_t EventArray::AddValue(unsigned int flags, NT_Topic topic, const Value& value, int64_t time,
                            int64_t serverTime) {
  size_t i = Add(flags, topic, std::string(), value, time, serverTime);
  // Add would leave a non-null pointer to an empty name. Null instead makes Deliver look the name
  // up from the topic handle.
  events_[i].topicName = {nullptr, 0};
  return i;
}

size_t EventArray::AddTopic(unsigned int flags, const std::string& name) {
  // Topic events carry the name alone: handle 0, a default value and both times 0.
  return Add(flags, 0, name, Value(), 0, 0);
}

}  // namespace ntcoreffi_sim

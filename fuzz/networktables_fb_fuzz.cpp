// Both builds of the NetworkTables binding under arbitrary events, values, string arrays and counts,
// with run-time failures injected at arbitrary calls. After every call: no count exceeds its block, no
// string-array slot holds anything but null or a live handle, a call without failures wrote what it
// was given; at the end every handle, pointer and ntcore allocation has come back.
//
// Input: chunks (ChunkReader). Flags: bit 7 the controller build, bits 0-2 the export. The chunk's
// first byte plans the failures (bits 0-2 allocation calls that succeed first, bits 3-4 calls that fail
// then, bit 7 every resize moves); the second byte is a selector (event flags, type, count); the rest
// is the payload.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ChunkReader.h"
#include "fbglue/Handles.h"
#include "fbrt_sim.h"
#include "ntcoreffi.h"
#include "ntcoreffi_sim.h"

namespace {

using namespace fbglue;
using ntcoreffi_sim::Value;

// Traps by itself rather than through assert, so the checks also hold in a build with NDEBUG.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

using TranslateFn = int32_t (*)(const NT_Event*, int32_t, uint8_t*, int64_t*, int64_t*, StringHandle);
using ProcessTopicFn = int32_t (*)(const NT_Event*, int32_t, StringHandle, uint8_t*);
using CopyArrStringFn = void (*)(int32_t, ArrStringHandle, const NT_String*);
using MakePtrsFn = int32_t (*)(int32_t, ArrStringHandle, NT_String*);
using SetStringsFn = int32_t (*)(NT_Handle, int64_t, ArrStringHandle);
using StringArrayGetterFn = void (*)(NT_Handle, ArrStringHandle, ArrStringHandle, int64_t*, int64_t*);
using GetterFn = void (*)(NT_Handle, ArrayHandle, ArrayHandle, int64_t*, int64_t*);
using StringGetterFn = void (*)(NT_Handle, const char*, StringHandle, int64_t*, int64_t*);

// One build, its run time and the handles the exports write to.
struct Build {
  // Picks the block layout that Size computes with, so it must match the library loaded for this
  // build.
  bool controller = false;
  fbrt_sim::Runtime* rt = nullptr;
  void* library = nullptr;
  StringHandle name{}, string{};
  ArrayHandle booleans{}, doubles{}, floats{}, integers{}, bytes{};
  ArrStringHandle strings{}, input{};
  // Stands in for the caller's cluster. The highest field offset stored into it is 44, so all six
  // handle fields lie inside the 56 bytes.
  std::vector<uint8_t> cluster = std::vector<uint8_t>(56, 0);

  template <class F>
  F Get(const char* export_name) const {
    // dlsym gives null for an export the library lacks. Apply tests for that with
    // FB_ProcessTopicNotifications alone and calls the other exports directly.
    return reinterpret_cast<F>(dlsym(library, export_name));
  }
  // The 8 zeroed bytes read as an array or string with count 0. The handle comes from this build's
  // own run time, which must also be the one to resize and dispose it.
  void** New() const { return rt->Export<void** (*)(size_t)>("DSNewHClr")(8); }
  size_t Size(ElementType e, int64_t count) const {
    return controller ? BlockSize<ControllerLayout>(e, count) : BlockSize<X86Layout>(e, count);
  }
  // The run time's own record of the block size, independent of the count stored in the block; the
  // checks below compare the two.
  size_t Capacity(const void* h) const {
    return static_cast<size_t>(rt->BlockSize(const_cast<void**>(static_cast<void* const*>(h))));
  }
  void CheckBytes(StringHandle h) const { Require(Capacity(h) >= Size(kByteElement, DimensionSize(h))); }
  void CheckArray(ArrayHandle h, ElementType e) const { Require(Capacity(h) >= Size(e, DimensionSize(h))); }
  void CheckStrings(ArrStringHandle h) const {
    // The count is checked against the block before the loop trusts it to index the slots.
    Require(Capacity(h) >= Size(kHandleElement, DimensionSize(h)));
    for (int32_t i = 0; i < DimensionSize(h); ++i) {
      StringHandle e = ArrStringElement(h, i);
      if (e != nullptr) {
        // Must come before CheckBytes: Capacity casts to size_t, so a negative answer for a dead
        // handle would turn into a huge capacity and pass.
        Require(rt->BlockSize(AsUHandle(e)) >= 0);
        CheckBytes(e);
      }
    }
  }
  void CheckAll() const {
    CheckBytes(name);
    CheckBytes(string);
    CheckArray(booleans, kByteElement);
    CheckArray(doubles, ElementOf<double>());
    CheckArray(floats, ElementOf<float>());
    CheckArray(integers, ElementOf<int64_t>());
    CheckArray(bytes, kByteElement);
    CheckStrings(strings);
    CheckStrings(input);
  }
};

// Lives for the whole process: both libraries, their run times and one ntcore topic are shared by
// all inputs, while the handles in each Build are made anew per input.
struct World {
  World() {
    fbrt_sim::RuntimeOptions options;
    options.moduleName = "fbrt.dll";
    builds[0].rt = new fbrt_sim::Runtime(options);
    // Both libraries export the same names, so RTLD_LOCAL keeps them apart and each lookup goes
    // through the build's own library handle.
    builds[0].library = dlopen(NTFB_LIBRARY_X86, RTLD_NOW | RTLD_LOCAL);
    builds[1].controller = true;
    builds[1].rt = &fbrt_sim::Default();
    builds[1].library = dlopen(NTFB_LIBRARY_CONTROLLER, RTLD_NOW | RTLD_LOCAL);
    Require(builds[0].library != nullptr && builds[1].library != nullptr);
    inst = ntcoreffi_sim::CreateInstance();
    topic = ntcoreffi_sim::AddTopic(inst, "/fuzz/topic");
  }
  Build builds[2];
  NT_Inst inst;
  NT_Topic topic;
};

World& W() {
  // Held by pointer and never deleted, so no destructor runs at process exit while the loaded
  // libraries are still in place.
  static World* world = new World;
  return *world;
}

// Cuts the payload at 0xFF bytes, which are dropped. The bytes 41 FF 42 give "A" and "B", 41 FF
// gives "A" and an empty string, and an empty payload gives no parts at all.
std::vector<std::string> Split(const std::vector<uint8_t>& p) {
  std::vector<std::string> parts;
  if (p.empty()) return parts;
  size_t start = 0;
  for (size_t i = 0; i <= p.size(); ++i) {
    // The end test comes first, so p[i] is not read one past the end; that last round emits the
    // final part.
    if (i == p.size() || p[i] == 0xFF) {
      parts.emplace_back(reinterpret_cast<const char*>(p.data()) + start, i - start);
      start = i + 1;
    }
  }
  return parts;
}

// Reads the payload as whole elements and ignores the remainder: 17 bytes give two int64_t. The
// copy avoids reading through a misaligned pointer.
template <class T>
std::vector<T> Elements(const std::vector<uint8_t>& p) {
  std::vector<T> v(p.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), p.data(), v.size() * sizeof(T));
  return v;
}

// Fills each representation from the same bytes, so whichever type is selected finds data behind
// it. The selector wraps over the 14 table entries: 15 picks entry 1.
Value ValueFrom(uint8_t selector, const std::vector<uint8_t>& p) {
  static const int32_t kTypes[] = {0, 1, 2, 4, 8, 16, 32, 64, 256, 512, 1024, 2048, 3, 0x1000};
  Value v;
  v.type = static_cast<unsigned int>(kTypes[selector % (sizeof kTypes / sizeof kTypes[0])]);
  std::vector<uint8_t> scalar = p;
  // Pads a short payload with zeros and cuts a long one, so the copies of up to 8 bytes below stay
  // inside the buffer.
  scalar.resize(8, 0);
  std::memcpy(&v.boolean, scalar.data(), sizeof v.boolean);
  std::memcpy(&v.integer, scalar.data(), 8);
  std::memcpy(&v.f, scalar.data(), 4);
  std::memcpy(&v.d, scalar.data(), 8);
  v.bytes.assign(p.begin(), p.end());
  v.booleans = Elements<NT_Bool>(p);
  v.integers = Elements<int64_t>(p);
  v.floats = Elements<float>(p);
  v.doubles = Elements<double>(p);
  v.strings = Split(p);
  return v;
}

// A string array in the build's run time holding the parts (every slot a handle).
void FillInput(Build& b, const std::vector<std::string>& parts) {
  std::vector<NT_String> pairs;
  for (const std::string& s : parts) pairs.push_back({s.data(), s.size()});
  // Cancels the chunk's failure plan so that the input array is built completely. The plan stays
  // cancelled afterwards; a case that wants failures after this call has to arm them again.
  b.rt->InjectFailures(0, 0);
  b.Get<CopyArrStringFn>("CopyArrStringHandleFromNTPtrs")(static_cast<int32_t>(pairs.size()), b.input, pairs.data());
}

// Runs one export group on one build. With failing set, checks on copied contents and counts are
// skipped, since a failed allocation may leave them short; checks on returned types and event
// results still apply.
void Apply(Build& b, uint8_t flags, uint8_t selector, const std::vector<uint8_t>& payload, bool failing) {
  World& w = W();
  int64_t time = 0, serverTime = 0;
  switch (flags & 7) {
    case 0: case 1: {  // value and topic events
      // The high four bits of the selector choose the value type; the low bits are left for the
      // topic and the event flags.
      Value v = ValueFrom(selector >> 4, payload);
      ntcoreffi_sim::EventArray events;
      std::string name(payload.begin(), payload.end());
      NT_Topic topic = (selector & 1) ? w.topic : 0;
      unsigned int eventFlags = (selector & 0x0E) << 3;  // publish, unpublish, remote value bits
      events.Add(eventFlags, topic, name, v, 7, 8);
      // The string value has no argument of its own: it arrives in b.string because the cluster
      // holds that handle. A resize may move the block, but the handle stays the same.
      int32_t type = b.Get<TranslateFn>("FB_TranslateValueNotifications")(events.data(), 0, b.cluster.data(), &time,
                                                                          &serverTime, b.name);
      Require(type == ((eventFlags & 0xC0) != 0 ? static_cast<int32_t>(v.type) : 0));
      if (type == NT_STRING && !failing) {
        // A string value keeps its full length, but what follows the first NUL is expected as
        // zeros: the bytes "ab", NUL, "c" become "ab" and two NULs.
        std::string expected = v.bytes.substr(0, v.bytes.find('\0'));
        expected.resize(v.bytes.size(), '\0');
        Require(std::string(ReadBytes(b.string)) == expected);
      }
      auto process = b.Get<ProcessTopicFn>("FB_ProcessTopicNotifications");
      if (process != nullptr) {
        // 0xEE is neither 0 nor 1, so the check below can tell that a call reporting no topic
        // event left the byte alone.
        uint8_t published = 0xEE;
        int32_t topicEvent = process(events.data(), 0, b.name, &published);
        Require(topicEvent == ((eventFlags & 0x18) != 0 ? 1 : 0));
        Require(topicEvent == 0 ? published == 0xEE : published == ((eventFlags & 0x08) != 0 ? 1 : 0));
      }
      break;
    }
    case 2: {  // ntcore's pairs into the array, any count
      std::vector<std::string> parts = Split(payload);
      std::vector<NT_String> pairs;
      for (const std::string& s : parts) pairs.push_back({s.data(), s.size()});
      // Selector 0x83 gives a count of -3, and 0x80 gives 0. Since b.strings keeps its contents
      // between chunks, a later count can shrink the array as well as grow it.
      int32_t count = (selector & 0x80) ? -static_cast<int32_t>(selector & 3) : static_cast<int32_t>(pairs.size());
      b.Get<CopyArrStringFn>("CopyArrStringHandleFromNTPtrs")(count, b.strings, pairs.data());
      if (!failing && count >= 0) Require(DimensionSize(b.strings) == count);
      break;
    }
    case 3: {  // pairs from an array, with a count that may exceed it
      FillInput(b, Split(payload));
      // The signed remainder lies between -15 and 15: 0x1F gives 15, 0xF1 gives -15.
      int32_t count = static_cast<int8_t>(selector) % 16;
      // At least one entry keeps the pointer non-null for counts of 0 and below. The length of 1
      // marks entries the export did not write.
      std::vector<NT_String> pairs(count > 0 ? static_cast<size_t>(count) : 1, NT_String{"x", 1});
      int32_t made = b.Get<MakePtrsFn>("MakeNTPtrsFromStringHandle")(count, b.input, pairs.data());
      Require(made == (count > 0 ? count : 0));
      // Entries past the array's own count must be made empty: with two strings and a count of 5,
      // entries 2 to 4 need length 0.
      for (int32_t i = DimensionSize(b.input); i < made; ++i) Require(pairs[static_cast<size_t>(i)].len == 0);
      break;
    }
    case 4: {  // publish, then read back through the string-array getter
      FillInput(b, Split(payload));
      // Armed again because FillInput cancelled the plan. Selector 0x0A lets two allocation calls
      // succeed and fails the third. The failing argument does not describe this plan, so the case
      // relies on CheckAll instead of comparing contents.
      b.rt->InjectFailures(selector & 7, (selector >> 3) & 3);
      b.Get<SetStringsFn>("FB_SetStringArrayWrapper")(w.topic, 5, b.input);
      b.Get<StringArrayGetterFn>("FB_GetStringArrayWrapper")(w.topic, b.input, b.strings, &time, &serverTime);
      break;
    }
    case 5: {  // string and raw getters
      // Both getters run on the topic whichever type is stored, so one of them meets a value of
      // the other type.
      ntcoreffi_sim::SetValue(w.topic, (selector & 1) ? Value::Raw(std::string(payload.begin(), payload.end()))
                                                      : Value::String(std::string(payload.begin(), payload.end())), 1, 2);
      // Passed on as a C string, so the default ends at the payload's first NUL, while the stored
      // value keeps all bytes.
      std::string def(payload.begin(), payload.end());
      b.Get<StringGetterFn>("FB_GetStringWrapper")(w.topic, def.c_str(), b.string, &time, &serverTime);
      b.Get<GetterFn>("FB_GetRawWrapper")(w.topic, b.bytes, b.bytes, &time, &serverTime);
      break;
    }
    default: {  // numeric and boolean array getters, the default being the previous value
      static const char* kGetters[] = {"FB_GetBooleanArrayWrapper", "FB_GetDoubleArrayWrapper",
                                       "FB_GetFloatArrayWrapper", "FB_GetIntegerArrayWrapper"};
      ArrayHandle outputs[] = {b.booleans, b.doubles, b.floats, b.integers};
      static const int32_t kTypes[] = {NT_BOOLEAN_ARRAY, NT_DOUBLE_ARRAY, NT_FLOAT_ARRAY, NT_INTEGER_ARRAY};
      Value v = ValueFrom(0, payload);
      // Replaces the type ValueFrom chose. Type, getter and output array share the index selector
      // & 3, so the three tables must keep the same order.
      v.type = static_cast<unsigned int>(kTypes[selector & 3]);
      ntcoreffi_sim::SetValue(w.topic, v, 3, 4);
      // Handle 0 names no topic, which drives the getter to its default: the very array it writes
      // to.
      NT_Handle handle = (selector & 4) ? w.topic : 0;
      b.Get<GetterFn>(kGetters[selector & 3])(handle, outputs[selector & 3], outputs[selector & 3], &time, &serverTime);
      break;
    }
  }
}

void Dispose(Build& b, void** h) { b.rt->Export<int32_t (*)(void**)>("DSDisposeHandle")(h); }

// Slots go first, because the outer block holds the references to them; null slots have nothing to
// dispose.
void DisposeStrings(Build& b, ArrStringHandle h) {
  for (int32_t i = 0; i < DimensionSize(h); ++i) {
    if (ArrStringElement(h, i) != nullptr) Dispose(b, AsUHandle(ArrStringElement(h, i)));
  }
  Dispose(b, AsUHandle(h));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = W();
  size_t handles[2], pointers[2];
  // Counts are compared with their values at the start of the input, not with zero, because the
  // shared World may hold allocations of its own. The handle and pointer counts are likewise taken
  // before the first New.
  const size_t outstanding = ntcoreffi_sim::OutstandingAllocations();
  for (int i = 0; i < 2; ++i) {
    Build& b = w.builds[i];
    handles[i] = b.rt->LiveHandles();
    pointers[i] = b.rt->LivePointers();
    b.name = reinterpret_cast<StringHandle>(b.New());
    b.string = reinterpret_cast<StringHandle>(b.New());
    for (ArrayHandle* h : {&b.booleans, &b.doubles, &b.floats, &b.integers, &b.bytes}) {
      *h = reinterpret_cast<ArrayHandle>(b.New());
    }
    b.strings = reinterpret_cast<ArrStringHandle>(b.New());
    b.input = reinterpret_cast<ArrStringHandle>(b.New());
    // One row per build, in the order of fields: the doubles handle goes to offset 28 in the first
    // build and 32 in the controller build.
    const size_t offsets[][6] = {{20, 24, 28, 32, 36, 40}, {24, 28, 32, 36, 40, 44}};
    void** fields[] = {AsUHandle(b.string), AsUHandle(b.booleans), AsUHandle(b.doubles),
                       AsUHandle(b.floats), AsUHandle(b.integers), AsUHandle(b.strings)};
    for (int f = 0; f < 6; ++f) Require(StoreHandleField(b.cluster.data() + offsets[i][f], fields[f]));
  }

  ChunkReader reader(data, size, 4096);
  FuzzChunk chunk;
  while (reader.Next(chunk)) {
    // A chunk too short for a plan or selector byte gets 0, which means no failures and no forced
    // moves.
    uint8_t plan = chunk.bytes.size() > 0 ? chunk.bytes[0] : 0;
    uint8_t selector = chunk.bytes.size() > 1 ? chunk.bytes[1] : 0;
    std::vector<uint8_t> payload(chunk.bytes.size() > 2 ? chunk.bytes.begin() + 2 : chunk.bytes.end(),
                                 chunk.bytes.end());
    Build& b = w.builds[(chunk.flags & 0x80) ? 1 : 0];
    b.rt->SetAlwaysMove((plan & 0x80) != 0);
    // Plan 0x8A, for example, moves on each resize, lets two allocation calls succeed and then
    // fails one.
    b.rt->InjectFailures(plan & 7, (plan >> 3) & 3);
    Apply(b, chunk.flags, selector, payload, ((plan >> 3) & 3) != 0);
    // Failures not used up by this call must not reach the next chunk or the disposal below.
    b.rt->InjectFailures(0, 0);
    b.rt->SetAlwaysMove(false);
    b.CheckAll();
  }

  for (int i = 0; i < 2; ++i) {
    Build& b = w.builds[i];
    for (void** h : {AsUHandle(b.name), AsUHandle(b.string), AsUHandle(b.booleans), AsUHandle(b.doubles),
                     AsUHandle(b.floats), AsUHandle(b.integers), AsUHandle(b.bytes)}) {
      Dispose(b, h);
    }
    // These two arrays own handles in their slots, so a plain Dispose would leave the elements
    // live and the count below would not match.
    DisposeStrings(b, b.strings);
    DisposeStrings(b, b.input);
    Require(b.rt->LiveHandles() == handles[i]);
    Require(b.rt->LivePointers() == pointers[i]);
  }
  Require(ntcoreffi_sim::OutstandingAllocations() == outstanding);
  Require(ntcoreffi_sim::ReleaseFaults() == 0);
  ntcoreffi_sim::ClearCalls();
  return 0;
}

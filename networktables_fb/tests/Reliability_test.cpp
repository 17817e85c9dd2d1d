// Every export of both builds under run-time failures and under repetition.
//
// Failure injection: for each export, the k-th allocation call of the run time (DSNewHandle,
// DSSetHandleSize, DSSetHSzClr, DSNewPtr, ...) fails, for k = 0, 1, ... until a call completes without
// reaching a failure. Each output must then read as it did before the call or as a call without
// failures leaves it (a string array slot by slot), no count may exceed its block, and AddressSanitizer
// watches for writes past a block. Repetition: 10,000 calls of each export leave the run time's live
// handles and pointers and ntcore's outstanding allocations where they started.
#include <functional>
#include <memory>

#include "BindingFixture.h"

namespace ntfb_test {
namespace {

using fbrt_sim::Function;
using ntcoreffi_sim::EventArray;

// An output of an export: a handle read by its kind, or plain memory.
struct Output {
  // The kind decides how where is read: as a handle to a string, to a numeric array or to an array
  // of string handles, or for kMemory as a plain address with no block behind it.
  enum Kind { kBytes, kElements, kStrings, kMemory } kind;
  const void* where;
  size_t size = 0;  // element size (kElements) or byte count (kMemory)
};

// An output as text: element 0 is the count or the content, then one entry per string-array slot.
std::vector<std::string> Render(const Env& env, const Output& o) {
  auto handle = const_cast<void**>(static_cast<void* const*>(o.where));
  switch (o.kind) {
    case Output::kMemory: return {std::string(static_cast<const char*>(o.where), o.size)};
    case Output::kBytes: return {Env::ReadString(reinterpret_cast<StringHandle>(handle))};
    case Output::kElements: {
      int32_t n = fbglue::DimensionSize(handle);
      // The element size serves as both members of the element type, so Env::Offset finds the
      // first element by the profile's own rule.
      const char* first = reinterpret_cast<const char*>(fbglue::BlockOf(handle) + env.Offset({o.size, o.size}));
      // The count and the raw bytes go into one string, so a changed count over the same data
      // still compares as different.
      return {std::to_string(n) + ":" + std::string(first, o.size * static_cast<size_t>(n))};
    }
    case Output::kStrings: {
      std::vector<std::string> slots = Env::ReadStrings(reinterpret_cast<ArrStringHandle>(handle));
      // With the count in front, slot i of the array is entry i + 1 of the rendering.
      slots.insert(slots.begin(), std::to_string(slots.size()));
      return slots;
    }
  }
  return {};
}

// No count of the output exceeds its block.
void ExpectWithinBlocks(const Env& env, const Output& o) {
  // Has to return before DimensionSize, which would follow plain memory as if it were a handle.
  if (o.kind == Output::kMemory) return;
  auto handle = const_cast<void**>(static_cast<void* const*>(o.where));
  int32_t n = fbglue::DimensionSize(handle);
  switch (o.kind) {
    case Output::kMemory: return;
    // The check is one-sided. A block larger than its count needs is accepted, while a count that
    // reaches past the block is not.
    case Output::kBytes: EXPECT_GE(env.BlockSize(handle), static_cast<int64_t>(4 + n)); return;
    case Output::kElements:
      EXPECT_GE(env.BlockSize(handle), static_cast<int64_t>(env.Size({o.size, o.size}, n)));
      return;
    case Output::kStrings:
      EXPECT_GE(env.BlockSize(handle), static_cast<int64_t>(4 + 4 * n));
      // Each element is a handle with a count and block of its own, so a sound outer array is not
      // enough. Null slots have nothing to measure.
      for (int32_t i = 0; i < n; ++i) {
        StringHandle e = fbglue::ArrStringElement(reinterpret_cast<ArrStringHandle>(handle), i);
        if (e != nullptr) {
          EXPECT_GE(env.BlockSize(e), static_cast<int64_t>(4 + fbglue::DimensionSize(e)));
        }
      }
  }
}

// After a call that met a failure: the output as before, as after a clean call, or (string arrays)
// each slot one of the two or empty.
void ExpectIntact(const std::vector<std::string>& got, const std::vector<std::string>& before,
                  const std::vector<std::string>& clean, Output::Kind kind) {
  // These kinds render as a single entry, so a half-written result, such as a new count over old
  // data, matches neither state and fails.
  if (kind != Output::kStrings) {
    EXPECT_TRUE(got == before || got == clean) << got[0];
    return;
  }
  // The count must belong to one of the two states, even though the slots may be a mixture. Going
  // from {"old", null} to {"one", "two", "three"}, a result of count 3 with "one", null, "three"
  // passes.
  EXPECT_TRUE(got[0] == before[0] || got[0] == clean[0]) << "count " << got[0];
  for (size_t i = 1; i < got.size(); ++i) {
    // The three renderings can differ in length, so each index is checked before it is used.
    bool asBefore = i < before.size() && got[i] == before[i];
    bool asClean = i < clean.size() && got[i] == clean[i];
    EXPECT_TRUE(asBefore || asClean || got[i] == Env::kNullSlot) << "slot " << i - 1 << ": " << got[i];
  }
}

// Scratch memory an export writes to besides handles.
struct Scratch {
  int64_t time = 0, serverTime = 0;
  uint8_t byte = 0;
  int64_t integer = 0;
  float f = 0;
  double d = 0;
  std::vector<uint8_t> cluster = std::vector<uint8_t>(56, 0);
  // Four pairs are the largest count that an operation below passes.
  std::vector<NT_String> pairs = std::vector<NT_String>(4);
  EventArray events;
};

// The outputs and the call hold plain addresses inside the scratch memory, so scratch keeps that
// memory alive for as long as they are used.
struct Prepared {
  std::shared_ptr<Scratch> scratch;
  std::function<void()> call;
  std::vector<Output> outputs;
};

// Holds a function that prepares a call, not the call itself, because each failure attempt needs
// new handles in the starting state. Those handles stay with the Env until the test ends.
struct Operation {
  const char* name;
  std::function<Prepared(Env&)> prepare;
  // When set, the controller runs must skip the operation: its export is missing there and the
  // captured function pointer is null.
  bool x86Only = false;
};

class ReliabilityTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    topics_.text = AddTopic("/text", Value::String("a text value"));
    topics_.raw = AddTopic("/raw", Value::Raw(std::string("\0raw\0", 5)));
    topics_.doubles = AddTopic("/doubles", Value::DoubleArray({1, 2, 3}));
    topics_.floats = AddTopic("/floats", Value::FloatArray({1, 2}));
    topics_.integers = AddTopic("/integers", Value::IntegerArray({4, 5, 6, 7}));
    topics_.booleans = AddTopic("/booleans", Value::BooleanArray({1, 0, 1}));
    topics_.strings = AddTopic("/strings", Value::StringArray({"one", "two", "three"}));
    topics_.scalar = AddTopic("/scalar", Value::Double(4.5));
  }

  NT_Topic AddTopic(const std::string& name, const Value& v) {
    NT_Topic t = ntcoreffi_sim::AddTopic(inst_, name);
    ntcoreffi_sim::SetValue(t, v, 11, 22);
    return t;
  }

  // Sums the allocation functions' call counters. The failure loop compares the growth of this sum
  // with the number of calls it skips, so the list has to cover the functions that InjectFailures
  // counts; otherwise the loop would stop too early or too late.
  static uint64_t AllocationCalls(const fbrt_sim::Runtime& rt) {
    uint64_t n = 0;
    for (Function f : {Function::DSNewHandle, Function::DSNewHClr, Function::DSSetHandleSize, Function::DSSetHSzClr,
                       Function::DSNewPtr, Function::NumericArrayResize}) {
      n += rt.Calls(f);
    }
    return n;
  }

  // One operation per export (and per kind of work for the ones that do several).
  std::vector<Operation> Operations() {
    std::vector<Operation> ops;
    // The two times point into the scratch object, so they are valid only while the Prepared that
    // shares it exists.
    auto timesOf = [](const std::shared_ptr<Scratch>& s) {
      return std::vector<Output>{{Output::kMemory, &s->time, 8}, {Output::kMemory, &s->serverTime, 8}};
    };
    // Adds an operation for a call that needs no handles. The reference capture is used only while
    // this method runs; the stored lambda copies what it needs.
    auto scalar = [&](const char* name, std::function<void(Scratch&)> call) {
      ops.push_back({name, [=](Env&) {
                       auto s = std::make_shared<Scratch>();
                       return Prepared{s, [s, call] { call(*s); }, timesOf(s)};
                     }});
    };
    auto booleanGetter = Fn<void (*)(NT_Handle, int32_t, uint8_t*, int64_t*, int64_t*)>("FB_GetBooleanWrapper");
    auto intGetter = Fn<void (*)(NT_Handle, int64_t, int64_t*, int64_t*, int64_t*)>("FB_GetIntWrapper");
    auto floatGetter = Fn<void (*)(NT_Handle, float, float*, int64_t*, int64_t*)>("FB_GetFloatWrapper");
    auto doubleGetter = Fn<void (*)(NT_Handle, double, double*, int64_t*, int64_t*)>("FB_GetDoubleWrapper");
    // Copied into a local so that the [=] lambdas below hold the topic handle itself instead of
    // reaching it through this.
    NT_Topic scalarTopic = topics_.scalar;
    scalar("FB_GetBooleanWrapper", [=](Scratch& s) { booleanGetter(scalarTopic, 1, &s.byte, &s.time, &s.serverTime); });
    scalar("FB_GetIntWrapper", [=](Scratch& s) { intGetter(scalarTopic, 2, &s.integer, &s.time, &s.serverTime); });
    scalar("FB_GetFloatWrapper", [=](Scratch& s) { floatGetter(scalarTopic, 3, &s.f, &s.time, &s.serverTime); });
    scalar("FB_GetDoubleWrapper", [=](Scratch& s) { doubleGetter(scalarTopic, 4, &s.d, &s.time, &s.serverTime); });

    auto stringGetter =
        Fn<void (*)(NT_Handle, const char*, StringHandle, int64_t*, int64_t*)>("FB_GetStringWrapper");
    NT_Topic text = topics_.text;
    ops.push_back({"FB_GetStringWrapper", [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     // The old text differs from both the default and the topic's value, which
                     // lets a comparison tell an untouched output from a written one.
                     StringHandle out = env.String("old");
                     std::vector<Output> outputs = timesOf(s);
                     outputs.push_back({Output::kBytes, out});
                     return Prepared{s, [=] { stringGetter(text, "default", out, &s->time, &s->serverTime); }, outputs};
                   }});

    struct ArrayGetter {
      const char* name;
      NT_Topic topic;
      size_t elementSize;
    };
    // The size is that of one element as the getter writes it; raw data counts as single bytes.
    const ArrayGetter arrayGetters[] = {
        {"FB_GetRawWrapper", topics_.raw, 1},           {"FB_GetIntegerArrayWrapper", topics_.integers, 8},
        {"FB_GetFloatArrayWrapper", topics_.floats, 4}, {"FB_GetDoubleArrayWrapper", topics_.doubles, 8},
        {"FB_GetBooleanArrayWrapper", topics_.booleans, 1},
    };
    for (const ArrayGetter& g : arrayGetters) {
      auto getter = Fn<GetterFn>(g.name);
      ops.push_back({g.name, [=](Env& env) {
                       auto s = std::make_shared<Scratch>();
                       // Defaults and previous values of one element each, of the right element size.
                       ArrayHandle def = env.Array<uint8_t>(std::vector<uint8_t>(g.elementSize, 1));
                       ArrayHandle out = env.Array<uint8_t>(std::vector<uint8_t>(g.elementSize, 2));
                       // Built from bytes, each array has a count equal to its byte length, so the
                       // count is set back to one element. For floats, four bytes were stored with
                       // count 4, and count 1 now describes the same four bytes.
                       for (ArrayHandle h : {def, out}) fbglue::StoreField<int32_t>(fbglue::BlockOf(h), 1);
                       // Array<double> sizes the block and places the element by the controller's
                       // rule for 8-byte elements, which the byte arrays above do not follow. It
                       // serves the integer getter as well, since only size and position matter.
                       // The replaced handles are still disposed by the Env.
                       if (g.elementSize == 8 && env.Controller()) {
                         def = env.Array<double>({1.0});
                         out = env.Array<double>({2.0});
                       }
                       std::vector<Output> outputs = timesOf(s);
                       outputs.push_back({Output::kElements, out, g.elementSize});
                       return Prepared{s, [=] { getter(g.topic, def, out, &s->time, &s->serverTime); }, outputs};
                     }});
    }

    auto stringArrayGetter = Fn<StringArrayGetterFn>("FB_GetStringArrayWrapper");
    NT_Topic strings = topics_.strings;
    ops.push_back({"FB_GetStringArrayWrapper", [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     ArrStringHandle def = env.Strings({"d1", "d2"});
                     // Two slots, one of them null, receive three strings. A single call therefore
                     // has to refill an existing element, create one in the empty slot and grow
                     // the array.
                     ArrStringHandle out = env.Strings({"old", Env::kNullSlot});
                     std::vector<Output> outputs = timesOf(s);
                     outputs.push_back({Output::kStrings, out});
                     return Prepared{s, [=] { stringArrayGetter(strings, def, out, &s->time, &s->serverTime); },
                                     outputs};
                   }});

    auto setStrings = Fn<int32_t (*)(NT_Handle, int64_t, ArrStringHandle)>("FB_SetStringArrayWrapper");
    ops.push_back({"FB_SetStringArrayWrapper", [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     ArrStringHandle in = env.Strings({"x", "y"});
                     // The return value is the output. It starts as 0, so after a failure it must
                     // be either 0 or what a clean call returns.
                     return Prepared{s, [=] { s->integer = setStrings(strings, 9, in); },
                                     {{Output::kMemory, &s->integer, 8}}};
                   }});

    auto makePtrs = Fn<MakePtrsFn>("MakeNTPtrsFromStringHandle");
    ops.push_back({"MakeNTPtrsFromStringHandle", [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     ArrStringHandle in = env.Strings({"x", Env::kNullSlot, "z"});
                     // Nothing is compared afterwards; the operation is there for the leak and
                     // memory checks. The null slot in the middle has to be handled along with the
                     // real strings.
                     return Prepared{s, [=] { makePtrs(3, in, s->pairs.data()); }, {}};
                   }});

    // Shrinking (dropped elements disposed) and growing (elements created) in turn.
    auto copyStrings = Fn<CopyArrStringFn>("CopyArrStringHandleFromNTPtrs");
    ops.push_back({"CopyArrStringHandleFromNTPtrs", [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     s->pairs = {{"first", 5}, {"", 0}, {"th\0rd", 5}, {"4", 1}};
                     ArrStringHandle out = env.Strings({"a", "b", Env::kNullSlot});
                     // Shared rather than captured by value, because a [=] lambda cannot change
                     // its own copies, and copies of the std::function must continue the same
                     // count. Even rounds cut the array to one element and odd rounds grow it to
                     // four.
                     auto round = std::make_shared<int>(0);
                     return Prepared{s, [=] { copyStrings((*round)++ % 2 == 0 ? 1 : 4, out, s->pairs.data()); },
                                     {{Output::kStrings, out}}};
                   }});

    auto getTopics = Fn<void (*)(NT_Inst, const char*, uint32_t, ArrayHandle)>("FB_GetTopics");
    NT_Inst inst = inst_;
    ops.push_back({"FB_GetTopics", [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     // The prefix "/" matches the eight topics made in SetUp, so the one-element
                     // array has to grow.
                     ArrayHandle out = env.Array<int32_t>({-1});
                     return Prepared{s, [=] { getTopics(inst, "/", 0, out); }, {{Output::kElements, out, 4}}};
                   }});

    auto subscribe = Fn<NT_Listener (*)(NT_Inst, StringHandle)>("FB_AddSubscriber");
    ops.push_back({"FB_AddSubscriber", [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     StringHandle prefix = env.String("/arm");
                     // Each call adds another listener, so the repetition test also shows that
                     // thousands of them leave no run-time handle or pointer behind.
                     return Prepared{s, [=] { subscribe(inst, prefix); }, {}};
                   }});

    auto translate = Fn<TranslateFn>("FB_TranslateValueNotifications");
    // These are the offsets of the string, double array and string array fields in the two layouts
    // of ValueNotificationCluster, and they must change when the cluster does.
    const size_t stringOffset = Controller() ? 24 : 20, doublesOffset = Controller() ? 32 : 28,
                 stringsOffset = Controller() ? 44 : 40;
    const Topics t = topics_;
    ops.push_back({"FB_TranslateValueNotifications", [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     s->events.AddValue(NT_EVENT_VALUE_LOCAL, t.text, Value::String("event text"), 1, 2);
                     s->events.AddValue(NT_EVENT_VALUE_REMOTE, t.doubles, Value::DoubleArray({9, 8, 7, 6}), 3, 4);
                     s->events.AddValue(NT_EVENT_VALUE_REMOTE, t.strings, Value::StringArray({"e1", "e2", "e3"}), 5,
                                        6);
                     StringHandle name = env.String("old name");
                     StringHandle string = env.String("old");
                     ArrayHandle doubles = env.Array<double>({0.5});
                     ArrStringHandle stringArray = env.Strings({"o1", "o2"});
                     // Only the fields that the three events write get a handle; the rest of the
                     // cluster stays zero.
                     fbglue::StoreHandleField(&s->cluster[stringOffset], fbglue::AsUHandle(string));
                     fbglue::StoreHandleField(&s->cluster[doublesOffset], fbglue::AsUHandle(doubles));
                     fbglue::StoreHandleField(&s->cluster[stringsOffset], fbglue::AsUHandle(stringArray));
                     // Call n takes event n % 3, so three calls in a row write the string, the
                     // doubles and the string array once each.
                     auto round = std::make_shared<int>(0);
                     std::vector<Output> outputs = timesOf(s);
                     outputs.push_back({Output::kBytes, name});
                     outputs.push_back({Output::kBytes, string});
                     outputs.push_back({Output::kElements, doubles, 8});
                     outputs.push_back({Output::kStrings, stringArray});
                     return Prepared{s,
                                     [=] {
                                       translate(s->events.data(), (*round)++ % 3, s->cluster.data(), &s->time,
                                                 &s->serverTime, name);
                                     },
                                     outputs};
                   }});

    // May be null on the controller. The operation is still added to the list, and its x86Only
    // flag is what keeps the pointer from being called.
    auto process = reinterpret_cast<ProcessTopicFn>(lib_->Symbol("FB_ProcessTopicNotifications"));
    ops.push_back({"FB_ProcessTopicNotifications",
                   [=](Env& env) {
                     auto s = std::make_shared<Scratch>();
                     s->events.AddTopic(NT_EVENT_PUBLISH, "/published/topic");
                     StringHandle name = env.String("old name");
                     return Prepared{s, [=] { process(s->events.data(), 0, name, &s->byte); },
                                     {{Output::kBytes, name}, {Output::kMemory, &s->byte, 1}}};
                   },
                   true});

    auto registerInstance = Fn<void (*)(NT_Inst)>("RegisterInstance");
    auto getInstance = Fn<NT_Inst (*)()>("GetInstance");
    auto cleanUp = Fn<void (*)()>("CleanUpServer");
    scalar("RegisterInstance/GetInstance/CleanUpServer", [=](Scratch& s) {
      registerInstance(inst + 1000);  // an instance the stand-in does not know; nothing of ours is destroyed
      // Read before the clean-up, so the value returned belongs to the instance just registered.
      s.integer = getInstance();
      cleanUp();
    });
    return ops;
  }

  struct Topics {
    NT_Topic text, raw, doubles, floats, integers, booleans, strings, scalar;
  } topics_{};
};

TEST_P(ReliabilityTest, RunTimeFailures_LeaveEveryOutputIntactAndNothingBehind) {
  Env& env = E();
  for (const Operation& op : Operations()) {
    if (op.x86Only && Controller()) continue;
    SCOPED_TRACE(op.name);
    // One undisturbed call supplies the clean state that each failed attempt may end in.
    Prepared clean = op.prepare(env);
    clean.call();
    std::vector<std::vector<std::string>> expected;
    for (const Output& o : clean.outputs) expected.push_back(Render(env, o));

    // Attempt number skip lets that many allocation calls succeed and fails the next one, so the
    // loop visits each allocation of the export in turn.
    for (uint32_t skip = 0;; ++skip) {
      SCOPED_TRACE("allocation call " + std::to_string(skip) + " fails");
      // Prepared anew each time, since the previous attempt may have changed its outputs.
      Prepared p = op.prepare(env);
      std::vector<std::vector<std::string>> before;
      for (const Output& o : p.outputs) before.push_back(Render(env, o));
      // Read after prepare, whose handles come from DSNewHandle too. Counting or failing those
      // calls would say nothing about the export, and NewHandle throws when it gets null.
      const uint64_t callsBefore = AllocationCalls(env.Rt());
      env.Rt().InjectFailures(skip, 1);
      p.call();
      // Switched off before anything else allocates. A failure that was not reached would
      // otherwise strike the next prepare.
      env.Rt().InjectFailures(0, 0);
      for (size_t i = 0; i < p.outputs.size(); ++i) {
        ExpectIntact(Render(env, p.outputs[i]), before[i], expected[i], p.outputs[i].kind);
        ExpectWithinBlocks(env, p.outputs[i]);
      }
      // With three allocation calls, attempts 0 to 2 each meet their failure. Attempt 3 counts
      // three calls, and 3 <= 3 ends the loop. An export that allocates nothing ends it on the
      // first attempt.
      if (AllocationCalls(env.Rt()) - callsBefore <= skip) break;  // the failure was never reached
      // Stops an export whose allocation calls keep growing from running the loop forever.
      ASSERT_LT(skip, 100u);
    }
  }
}

TEST_P(ReliabilityTest, TenThousandCallsOfEachExport_LeaveNoHandlePointerOrAllocationBehind) {
  Env& env = E();
  for (const Operation& op : Operations()) {
    if (op.x86Only && Controller()) continue;
    SCOPED_TRACE(op.name);
    // Operations cycle through up to three inputs; the first cycles create the element handles an
    // output keeps (they are the environment's), and whole cycles bring every output back to one state.
    constexpr int kCycle = 12;
    // Rounds 10000 up to a whole number of cycles: 10011 / 12 is 834, and 834 * 12 is 10008.
    // Twelve is a multiple of both periods used above, two and three, so the counted calls end at
    // the same input they started from.
    constexpr int kCalls = (10000 + kCycle - 1) / kCycle * kCycle;
    Prepared p = op.prepare(env);
    for (int i = 0; i < kCycle; ++i) p.call();
    // The baseline is taken after the first cycle. Taken before it, the element handles that the
    // outputs rightly keep would be counted as leaks.
    const size_t handles = env.Rt().LiveHandles();
    const size_t pointers = env.Rt().LivePointers();
    const size_t outstanding = ntcoreffi_sim::OutstandingAllocations();
    for (int i = 0; i < kCalls; ++i) p.call();
    // Compared exactly, so a single handle lost in 10008 calls is enough to fail, and so is one
    // disposed too often.
    EXPECT_EQ(handles, env.Rt().LiveHandles());
    EXPECT_EQ(pointers, env.Rt().LivePointers());
    EXPECT_EQ(outstanding, ntcoreffi_sim::OutstandingAllocations());
  }
}

NTFB_INSTANTIATE(ReliabilityTest);

}  // namespace
}  // namespace ntfb_test

// The instance exports and the value getters of both builds.
#include <functional>

#include "BindingFixture.h"

namespace ntfb_test {
namespace {

using ntcoreffi_sim::Call;

// Gives the vector's memory as a byte string, to compare with the default array bytes that ntcore
// received. Two int64_t values, for example, become 16 bytes in the machine's own byte order.
template <class T>
std::string RawBytes(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), sizeof(T) * values.size());
}

// Parameters are the topic, the default, then the outputs for value, time and server time. The
// Boolean getter does not fit this shape, because its default is an int32_t while its output is
// one byte.
template <class T>
using ScalarGetterFn = void (*)(NT_Handle, T, T*, int64_t*, int64_t*);

class ValueGettersTest : public BindingTest {};

// Clean-up must act on the registered instance and then forget it, so that a repeated call, or one
// before any registration, reaches ntcore with nothing.
TEST_P(ValueGettersTest, CleanUpServer_StopsAndDestroysTheLastRegisteredInstanceOnce) {
  auto registerInstance = Fn<void (*)(NT_Inst)>("RegisterInstance");
  auto getInstance = Fn<NT_Inst (*)()>("GetInstance");
  auto cleanUp = Fn<void (*)()>("CleanUpServer");

  EXPECT_EQ(0u, getInstance());
  cleanUp();
  EXPECT_TRUE(ntcoreffi_sim::Calls().empty());

  registerInstance(inst_ + 1);
  registerInstance(inst_);  // replaces the first without stopping it
  EXPECT_EQ(inst_, getInstance());
  cleanUp();
  cleanUp();
  EXPECT_EQ(0u, getInstance());
  // Three entries after two clean-ups prove that the second did nothing. Both stops come before
  // the destroy, and the handle checks show that the replaced instance never reached ntcore.
  std::vector<Call> log = ntcoreffi_sim::Calls();
  ASSERT_EQ(3u, log.size());
  const char* order[] = {"NT_StopClient", "NT_StopServer", "NT_DestroyInstance"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(order[i], log[i].function);
    EXPECT_EQ(inst_, log[i].handle);
  }
}

// Runs one table of cases through a shared loop: store a value, call the export, then check the
// outputs, the default that ntcore saw and the release of its record. A new getter needs only a
// new row, provided its ntcore functions follow the naming pattern given in the struct.
TEST_P(ValueGettersTest, EveryGetter_PassesTheDefaultUnchangedAndGivesValueTimesAndOneDispose) {
  Env& env = E();
  struct Case {
    const char* kind;  // the ntcore getter is NT_GetAtomic<kind>, its dispose NT_DisposeTimestamped<kind>
    Value stored;
    std::function<void(NT_Handle, int64_t*, int64_t*)> call;  // calls the export, checks its value output
    std::function<void(const Call&)> checkDefault;            // checks what ntcore received
  };
  const std::vector<int64_t> ints = {1, -2, int64_t(1) << 50};
  const std::vector<float> floats = {1.5f, -2.0f};
  const std::vector<double> doubles = {0.1, 0.2, 0.3};

  const Case cases[] = {
      {"Boolean", Value::Boolean(0x0102),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         uint8_t v = 0;
         // The value output is a single byte, so the stored 0x0102 comes back as 0x02. The default
         // goes the other way at full width: 0x7F00 has a zero low byte and would arrive as 0 if
         // it were narrowed.
         Fn<void (*)(NT_Handle, int32_t, uint8_t*, int64_t*, int64_t*)>("FB_GetBooleanWrapper")(h, 0x7F00, &v, t, st);
         EXPECT_EQ(0x02, v);
       },
       [](const Call& c) { EXPECT_EQ(0x7F00, c.integer); }},
      {"Integer", Value::Integer(-5000000000),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         int64_t v = 0;
         // The stored value and the default both lie outside the 32-bit range, so a narrowing in
         // either direction would fail.
         Fn<ScalarGetterFn<int64_t>>("FB_GetIntWrapper")(h, int64_t(1) << 40, &v, t, st);
         EXPECT_EQ(-5000000000, v);
       },
       [](const Call& c) { EXPECT_EQ(int64_t(1) << 40, c.integer); }},
      {"Float", Value::Float(2.5f),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         float v = 0;
         // 2.5 and -1.25 are exact in binary, so the float default can be compared with the
         // recorded real without a tolerance.
         Fn<ScalarGetterFn<float>>("FB_GetFloatWrapper")(h, -1.25f, &v, t, st);
         EXPECT_EQ(2.5f, v);
       },
       [](const Call& c) { EXPECT_EQ(-1.25, c.real); }},
      {"Double", Value::Double(1e300),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         double v = 0;
         Fn<ScalarGetterFn<double>>("FB_GetDoubleWrapper")(h, -0.5, &v, t, st);
         EXPECT_EQ(1e300, v);
       },
       [](const Call& c) { EXPECT_EQ(-0.5, c.real); }},
      {"String", Value::String("hello"),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         // The output starts longer than the result, 17 characters against 5, so the block size
         // check below proves that the string is shrunk and not just overwritten.
         StringHandle out = env.String("previous contents");
         Fn<void (*)(NT_Handle, const char*, StringHandle, int64_t*, int64_t*)>("FB_GetStringWrapper")(h, "dflt", out, t,
                                                                                                       st);
         EXPECT_EQ("hello", Env::ReadString(out));
         EXPECT_EQ(static_cast<int64_t>(env.Size(fbglue::kByteElement, 5)), env.BlockSize(out));
       },
       [](const Call& c) {
         EXPECT_EQ("dflt", c.bytes);
         // The length is counted from the C string and leaves out its terminator.
         EXPECT_EQ(4u, c.count);
       }},
      {"Raw", Value::Raw(std::string("\0\1\2", 3)),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         ArrayHandle def = env.Bytes("ab");
         ArrayHandle out = env.Bytes("");
         Fn<GetterFn>("FB_GetRawWrapper")(h, def, out, t, st);
         // A byte array has the same length-then-bytes layout as a string, so the string reader
         // serves here. The value begins with a zero byte, which would leave nothing of it if it
         // were handled as a C string.
         EXPECT_EQ(std::string("\0\1\2", 3), Env::ReadString(reinterpret_cast<StringHandle>(out)));
         EXPECT_EQ(static_cast<int64_t>(env.Size(fbglue::kByteElement, 3)), env.BlockSize(out));
       },
       [](const Call& c) { EXPECT_EQ("ab", c.bytes); }},
      {"IntegerArray", Value::IntegerArray(ints),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         ArrayHandle def = env.Array<int64_t>({7, 8});
         ArrayHandle out = env.Array<int64_t>({});
         Fn<GetterFn>("FB_GetIntegerArrayWrapper")(h, def, out, t, st);
         EXPECT_EQ(ints, env.ReadArray<int64_t>(out));
         EXPECT_EQ(static_cast<int64_t>(env.Size(fbglue::ElementOf<int64_t>(), 3)), env.BlockSize(out));
       },
       [](const Call& c) { EXPECT_EQ(RawBytes<int64_t>({7, 8}), c.bytes); }},
      {"FloatArray", Value::FloatArray(floats),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         ArrayHandle def = env.Array<float>({3.25f});
         ArrayHandle out = env.Array<float>({9, 9, 9, 9});
         Fn<GetterFn>("FB_GetFloatArrayWrapper")(h, def, out, t, st);
         EXPECT_EQ(floats, env.ReadArray<float>(out));
         // Four elements shrink to two. Floats follow the 4-byte count directly, giving 4 * 2 + 4
         // = 12 bytes.
         EXPECT_EQ(4 * 2 + 4, env.BlockSize(out));
       },
       [](const Call& c) { EXPECT_EQ(RawBytes<float>({3.25f}), c.bytes); }},
      {"DoubleArray", Value::DoubleArray(doubles),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         ArrayHandle def = env.Array<double>({9.5, 8.5});
         ArrayHandle out = env.Array<double>({});
         Fn<GetterFn>("FB_GetDoubleArrayWrapper")(h, def, out, t, st);
         EXPECT_EQ(doubles, env.ReadArray<double>(out));
         EXPECT_EQ(static_cast<int64_t>(env.Size(fbglue::ElementOf<double>(), 3)), env.BlockSize(out));
       },
       [](const Call& c) { EXPECT_EQ(RawBytes<double>({9.5, 8.5}), c.bytes); }},
      {"BooleanArray", Value::BooleanArray({1, 0, 0x1FF}),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         ArrayHandle def = env.Array<uint8_t>({1, 0, 0xFE});
         ArrayHandle out = env.Array<uint8_t>({});
         Fn<GetterFn>("FB_GetBooleanArrayWrapper")(h, def, out, t, st);
         // Elements change width in both directions. On output 0x1FF keeps its low byte, 0xFF; on
         // input the default's 0xFE is widened to an NT_Bool of 0xFE, neither sign-extended nor
         // reduced to 1.
         EXPECT_EQ(std::vector<uint8_t>({1, 0, 0xFF}), env.ReadArray<uint8_t>(out));
       },
       [](const Call& c) { EXPECT_EQ(RawBytes<NT_Bool>({1, 0, 0xFE}), c.bytes); }},
      {"StringArray", Value::StringArray({"a", "", "xyz"}),
       [&](NT_Handle h, int64_t* t, int64_t* st) {
         ArrStringHandle def = env.Strings({"d1", Env::kNullSlot, "d3"});
         // Three results go into an output with one string and one null slot, so an existing
         // element, an empty slot and an added slot are all filled in one call.
         ArrStringHandle out = env.Strings({"old0", Env::kNullSlot});
         Fn<StringArrayGetterFn>("FB_GetStringArrayWrapper")(h, def, out, t, st);
         EXPECT_EQ(std::vector<std::string>({"a", "", "xyz"}), Env::ReadStrings(out));
       },
       [](const Call& c) { EXPECT_EQ(std::vector<std::string>({"d1", "", "d3"}), c.strings); }},
  };

  int64_t stamp = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    NT_Topic topic = ntcoreffi_sim::AddTopic(inst_, std::string("/values/") + c.kind);
    ++stamp;
    // Each case gets its own time, and the server time is its negative (1001 and -1001 for the
    // first), so swapped outputs or values left from an earlier case would show.
    ASSERT_TRUE(ntcoreffi_sim::SetValue(topic, c.stored, stamp, -stamp));
    // The log must hold this getter's calls alone; otherwise the previous case's entries would
    // break the count of two below.
    ntcoreffi_sim::ClearCalls();
    int64_t time = 0, serverTime = 0;
    c.call(topic, &time, &serverTime);
    EXPECT_EQ(stamp, time);
    EXPECT_EQ(-stamp, serverTime);

    std::vector<Call> log = ntcoreffi_sim::Calls();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(std::string("NT_GetAtomic") + c.kind, log[0].function);
    EXPECT_EQ(topic, log[0].handle);
    c.checkDefault(log[0]);
    EXPECT_EQ(std::string("NT_DisposeTimestamped") + c.kind, log[1].function);
    // The dispose call must receive the very record that the getter filled.
    EXPECT_EQ(log[0].record, log[1].record);
  }
}

// Pins down which pointer goes with a count of zero: the Boolean and string array getters pass
// null, while the others pass the address where the first element would be.
TEST_P(ValueGettersTest, EmptyDefaults_ReachNtcoreAsNullOrTheElementAddressWithCountZero) {
  Env& env = E();
  struct Case {
    const char* getter;
    const char* ntGetter;
    fbglue::ElementType element;
    bool passedAsNull;
  };
  const Case cases[] = {
      {"FB_GetBooleanArrayWrapper", "NT_GetAtomicBooleanArray", fbglue::kByteElement, true},
      {"FB_GetIntegerArrayWrapper", "NT_GetAtomicIntegerArray", fbglue::ElementOf<int64_t>(), false},
      {"FB_GetFloatArrayWrapper", "NT_GetAtomicFloatArray", fbglue::ElementOf<float>(), false},
      {"FB_GetDoubleArrayWrapper", "NT_GetAtomicDoubleArray", fbglue::ElementOf<double>(), false},
      {"FB_GetRawWrapper", "NT_GetAtomicRaw", fbglue::kByteElement, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.getter);
    ArrayHandle def = reinterpret_cast<ArrayHandle>(env.NewHandle(env.Size(c.element, 0)));
    ArrayHandle out = reinterpret_cast<ArrayHandle>(env.NewHandle(64));
    // The output claims nine elements beforehand, so the getter has to reset the count as well as
    // shrink the 64-byte block.
    fbglue::StoreField<int32_t>(fbglue::BlockOf(out), 9);
    // Starting from -1 shows that the zeros checked below were really written.
    int64_t time = -1, serverTime = -1;
    Fn<GetterFn>(c.getter)(0, def, out, &time, &serverTime);  // no topic: ntcore returns the default
    std::vector<Call> got = ntcoreffi_sim::CallsOf(c.ntGetter);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0u, got[0].count);
    const void* expected = c.passedAsNull ? nullptr : fbglue::BlockOf(def) + env.Offset(c.element);
    EXPECT_EQ(expected, got[0].pointer);
    EXPECT_EQ(0, fbglue::DimensionSize(out));
    EXPECT_EQ(static_cast<int64_t>(env.Size(c.element, 0)), env.BlockSize(out));
    EXPECT_EQ(0, time);
    EXPECT_EQ(0, serverTime);
  }

  // String arrays have their own handle type and getter signature, so they are checked outside the
  // table. The output must drop to its bare 4-byte count.
  ArrStringHandle none = env.Strings({});
  ArrStringHandle out = env.Strings({"x"});
  int64_t time, serverTime;
  Fn<StringArrayGetterFn>("FB_GetStringArrayWrapper")(0, none, out, &time, &serverTime);
  std::vector<Call> got = ntcoreffi_sim::CallsOf("NT_GetAtomicStringArray");
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(nullptr, got[0].pointer);
  EXPECT_EQ(0u, got[0].count);
  EXPECT_EQ(4, env.BlockSize(out));
}

TEST_P(ValueGettersTest, ZeroByteInsideAString_CutsTheStringGetterButNotTheRawGetter) {
  Env& env = E();
  const std::string stored("ab\0cd", 5);
  NT_Topic text = ntcoreffi_sim::AddTopic(inst_, "/text");
  NT_Topic raw = ntcoreffi_sim::AddTopic(inst_, "/raw");
  ntcoreffi_sim::SetValue(text, Value::String(stored), 1, 2);
  ntcoreffi_sim::SetValue(raw, Value::Raw(stored), 1, 2);
  int64_t time, serverTime;

  StringHandle s = env.String("");
  Fn<void (*)(NT_Handle, const char*, StringHandle, int64_t*, int64_t*)>("FB_GetStringWrapper")(text, "", s, &time,
                                                                                                &serverTime);
  // The string getter keeps the full length of 5 but copies only up to the zero byte, so "cd" is
  // replaced by zeros.
  EXPECT_EQ(std::string("ab\0\0\0", 5), Env::ReadString(s));

  ArrayHandle r = env.Bytes("");
  Fn<GetterFn>("FB_GetRawWrapper")(raw, env.Bytes(""), r, &time, &serverTime);
  // The raw getter copies by length, so all five bytes survive.
  EXPECT_EQ(stored, Env::ReadString(reinterpret_cast<StringHandle>(r)));
}

NTFB_INSTANTIATE(ValueGettersTest);

}  // namespace
}  // namespace ntfb_test

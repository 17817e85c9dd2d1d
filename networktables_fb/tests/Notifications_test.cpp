// Topics, the subscriber and the translation of ntcore's events, in both builds.
#include <functional>

#include "BindingFixture.h"

namespace ntfb_test {
namespace {

using ntcoreffi_sim::Call;
using ntcoreffi_sim::EventArray;

// Offsets of ValueNotificationCluster's fields: byte-packed on x86, naturally aligned on the controller.
struct ClusterOffsets {
  size_t doubleValue, floatValue, integerValue, stringValue, booleanArray, doubleArray, floatArray, integerArray,
      stringArray, booleanValue;
};
// Packed, each field starts where the last ended: double 0 to 8, float to 12, integer to 20, then
// six 4-byte handles up to the boolean at 44.
constexpr ClusterOffsets kX86Cluster{0, 8, 12, 20, 24, 28, 32, 36, 40, 44};
// The float ends at 12, but an 8-byte integer needs a multiple of 8 and so starts at 16, which
// moves each later field up by four.
constexpr ClusterOffsets kControllerCluster{0, 8, 16, 24, 28, 32, 36, 40, 44, 48};

// A cluster whose handle fields hold fresh empty handles and whose other bytes hold a fill pattern.
struct Cluster {
  // The 56 bytes cover both layouts, whose last field is at 44 or 48, and leave filled bytes
  // behind it in which a stray write shows. The handles belong to env, which disposes them at the
  // end of the test.
  Cluster(Env& env, const ClusterOffsets& o) : offsets(o), bytes(56, 0xA5) {
    string = env.String("");
    booleans = env.Array<uint8_t>({});
    doubles = env.Array<double>({});
    floats = env.Array<float>({});
    integers = env.Array<int64_t>({});
    strings = env.Strings({});
    Put(o.stringValue, string);
    Put(o.booleanArray, booleans);
    Put(o.doubleArray, doubles);
    Put(o.floatArray, floats);
    Put(o.integerArray, integers);
    Put(o.stringArray, strings);
  }
  template <class H>
  void Put(size_t offset, H handle) {
    // Handle fields are four bytes apart in both layouts. Assigning a plain 8-byte pointer would
    // run over the next field.
    fbglue::StoreHandleField(bytes.data() + offset, fbglue::AsUHandle(handle));
  }
  // True when every handle is still empty and every byte outside [offset, offset + size) is as made.
  bool UntouchedBut(const std::vector<uint8_t>& before, size_t offset, size_t size, const void* changedHandle) const {
    // With size 0 the excluded range is empty and every byte is compared. That is what handle
    // fields need: the block behind the handle changes, while the handle stored in the cluster
    // must stay the same.
    for (size_t i = 0; i < bytes.size(); ++i) {
      if ((i < offset || i >= offset + size) && bytes[i] != before[i]) return false;
    }
    const void* handles[] = {string, booleans, doubles, floats, integers, strings};
    for (const void* h : handles) {
      // A null changedHandle exempts none of the six, so a scalar case also proves that no array
      // or string was filled.
      if (h != changedHandle && fbglue::DimensionSize(static_cast<void* const*>(h)) != 0) return false;
    }
    return true;
  }

  ClusterOffsets offsets;
  std::vector<uint8_t> bytes;
  StringHandle string;
  ArrayHandle booleans, doubles, floats, integers;
  ArrStringHandle strings;
};

class NotificationsTest : public BindingTest {
 protected:
  const ClusterOffsets& Offsets() const { return Controller() ? kControllerCluster : kX86Cluster; }
};

TEST_P(NotificationsTest, TranslateValue_FillsTheFieldOfEachTypeAtTheProfilesOffset) {
  Env& env = E();
  auto translate = Fn<TranslateFn>("FB_TranslateValueNotifications");
  const ClusterOffsets& o = Offsets();

  struct Case {
    int32_t type;
    Value value;
    size_t offset;  // the scalar field written, or the handle field whose handle receives the value
    size_t size;    // bytes of the cluster that change: 0 for handle fields
    std::function<void(Env&, Cluster&)> check;
  };
  // Sets only the type code, for a value whose code has no matching field.
  auto typed = [](int32_t code) {
    Value v;
    v.type = static_cast<unsigned int>(code);
    return v;
  };
  const Case cases[] = {
      {1, Value::Boolean(0x0301), o.booleanValue, 1,
       [](Env&, Cluster& c) { EXPECT_EQ(0x01, c.bytes[c.offsets.booleanValue]); }},
      {2, Value::Double(2.75), o.doubleValue, 8,
       [](Env&, Cluster& c) { EXPECT_EQ(2.75, fbglue::LoadField<double>(&c.bytes[c.offsets.doubleValue])); }},
      {512, Value::Float(-3.5f), o.floatValue, 4,
       [](Env&, Cluster& c) { EXPECT_EQ(-3.5f, fbglue::LoadField<float>(&c.bytes[c.offsets.floatValue])); }},
      {256, Value::Integer(0x0102030405060708), o.integerValue, 8,
       [](Env&, Cluster& c) {
         // Eight different bytes make a value cut to 32 bits or stored in another byte order show
         // up.
         EXPECT_EQ(0x0102030405060708, fbglue::LoadField<int64_t>(&c.bytes[c.offsets.integerValue]));
       }},
      {4, Value::String(std::string("hi\0x", 4)), o.stringValue, 0,
       [](Env&, Cluster& c) { EXPECT_EQ(std::string("hi\0\0", 4), Env::ReadString(c.string)); }},
      {8, Value::Raw(std::string("\0\0\x7f", 3)), o.stringValue, 0,
       [](Env& env, Cluster& c) {
         // Raw bytes keep their zeros and what follows them. The string case above differs: its
         // four-byte length is kept, but the 'x' after the zero reads back as zero.
         EXPECT_EQ(std::string("\0\0\x7f", 3), Env::ReadString(c.string));
         EXPECT_EQ(static_cast<int64_t>(env.Size(fbglue::kByteElement, 3)), env.BlockSize(c.string));
       }},
      {16, Value::BooleanArray({1, 0, 0x102}), o.booleanArray, 0,
       [](Env& env, Cluster& c) { EXPECT_EQ(std::vector<uint8_t>({1, 0, 2}), env.ReadArray<uint8_t>(c.booleans)); }},
      {32, Value::DoubleArray({1.0, -2.0}), o.doubleArray, 0,
       [](Env& env, Cluster& c) { EXPECT_EQ(std::vector<double>({1.0, -2.0}), env.ReadArray<double>(c.doubles)); }},
      {1024, Value::IntegerArray({-1, 5}), o.integerArray, 0,
       [](Env& env, Cluster& c) { EXPECT_EQ(std::vector<int64_t>({-1, 5}), env.ReadArray<int64_t>(c.integers)); }},
      {2048, Value::FloatArray({0.5f}), o.floatArray, 0,
       [](Env& env, Cluster& c) { EXPECT_EQ(std::vector<float>({0.5f}), env.ReadArray<float>(c.floats)); }},
      {64, Value::StringArray({"p", std::string("q\0r", 3)}), o.stringArray, 0,
       [](Env&, Cluster& c) {
         // Elements follow the rule for single strings: "q\0r" keeps length 3, and the byte after
         // the zero reads as zero.
         EXPECT_EQ(std::vector<std::string>({"p", std::string("q\0\0", 3)}), Env::ReadStrings(c.strings));
       }},
      {0, Value(), 0, 0, nullptr},
      {0x1000, typed(0x1000), 0, 0, nullptr},  // a code the cluster has no field for
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    NT_Topic topic = ntcoreffi_sim::AddTopic(inst_, "/cluster/" + std::to_string(c.type));
    EventArray events;
    // Fills index 0 with another kind of event, so translating index 1 shows that the index
    // argument is used.
    events.AddTopic(NT_EVENT_PUBLISH, "/elsewhere");
    // Both times are derived from the type code, so each case expects its own pair: type 8 gives
    // 48 and -48. The negative one also shows that the sign survives.
    events.AddValue(c.type % 3 == 0 ? NT_EVENT_VALUE_LOCAL : NT_EVENT_VALUE_REMOTE, topic, c.value, 40 + c.type,
                    -40 - c.type);
    Cluster cluster(env, o);
    // Taken after the constructor has stored the handles, so the comparison covers their bits as
    // well as the fill pattern.
    const std::vector<uint8_t> before = cluster.bytes;
    StringHandle name = env.String("stale");
    int64_t time = 0, serverTime = 0;

    // The code is returned, and the times and name are written, even for type 0 and for the code
    // without a field; only the cluster stays as it was in those cases.
    EXPECT_EQ(c.type, translate(events.data(), 1, cluster.bytes.data(), &time, &serverTime, name));
    EXPECT_EQ(40 + c.type, time);
    EXPECT_EQ(-40 - c.type, serverTime);
    EXPECT_EQ("/cluster/" + std::to_string(c.type), Env::ReadString(name));
    if (c.check) {
      c.check(env, cluster);
      // For a handle field the handle is read back from the cluster to find the one that may now
      // be non-empty. Scalars pass null.
      const void* changed = c.size == 0 ? reinterpret_cast<const void*>(fbglue::LoadHandleField(&cluster.bytes[c.offset]))
                                        : nullptr;
      EXPECT_TRUE(cluster.UntouchedBut(before, c.offset, c.size, changed));
    } else {
      EXPECT_TRUE(cluster.UntouchedBut(before, 0, 0, nullptr));
    }
  }
  // Eleven cases with a field and two without make thirteen translated events, each of which has
  // to give its topic name back once.
  EXPECT_EQ(13u, ntcoreffi_sim::CallCount("NT_ReleaseTopicName"));
}

TEST_P(NotificationsTest, EventWithValueAndTopicBits_IsTranslatedByBothExports) {
  Env& env = E();
  auto translate = Fn<TranslateFn>("FB_TranslateValueNotifications");
  // Looked up with Symbol because Fn throws when an export is missing, and here a missing export
  // is the expected result on the controller.
  auto process = reinterpret_cast<ProcessTopicFn>(lib_->Symbol("FB_ProcessTopicNotifications"));
  ASSERT_EQ(Controller(), process == nullptr) << "only the Windows build exports it";

  NT_Topic topic = ntcoreffi_sim::AddTopic(inst_, "/by/topic");
  EventArray events;
  events.AddValue(NT_EVENT_VALUE_REMOTE, 0, Value::Double(1.0), 5, 6);  // topic 0: the name stays
  events.AddTopic(NT_EVENT_PUBLISH, "/published");
  // The topic is registered as "/by/topic" while the event carries "/in/event". The two names show
  // where each export gets its own: the value translation asks for the name by topic handle, the
  // topic export takes the one in the event.
  events.Add(NT_EVENT_VALUE_LOCAL | NT_EVENT_PUBLISH, topic, "/in/event", Value::Double(2.0), 7, 8);
  events.AddTopic(NT_EVENT_UNPUBLISH, "/gone");

  struct Expected {
    int32_t type;
    const char* valueName;
    int32_t topic;
    uint8_t published;
    const char* topicName;
  };
  // Rows follow the events above by index. "unchanged" and 0xEE are the values set before the
  // call, so they mean that the export wrote nothing.
  const Expected expected[] = {
      {2, "unchanged", 0, 0xEE, "unchanged"},
      {0, "unchanged", 1, 1, "/published"},
      {2, "/by/topic", 1, 1, "/in/event"},
      {0, "unchanged", 1, 0, "/gone"},
  };
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // A zeroed cluster is enough, without any handles, because both value events hold doubles.
    std::vector<uint8_t> cluster(56, 0);
    int64_t time = -1, serverTime = -1;
    StringHandle valueName = env.String("unchanged");
    EXPECT_EQ(expected[i].type, translate(events.data(), i, cluster.data(), &time, &serverTime, valueName));
    EXPECT_EQ(expected[i].valueName, Env::ReadString(valueName));
    // Events 0 and 2 carry times 5 and 7, which 5 + 2 * (i / 2) yields; the other two must leave
    // the -1 in place.
    EXPECT_EQ(expected[i].type == 0 ? -1 : 5 + 2 * (i / 2), time);
    if (process == nullptr) continue;
    StringHandle topicName = env.String("unchanged");
    uint8_t published = 0xEE;
    EXPECT_EQ(expected[i].topic, process(events.data(), i, topicName, &published));
    EXPECT_EQ(expected[i].published, published);
    EXPECT_EQ(expected[i].topicName, Env::ReadString(topicName));
  }
}

TEST_P(NotificationsTest, GetTopics_WritesTheMatchingHandlesAndReleasesNtcoresArray) {
  Env& env = E();
  auto getTopics = Fn<void (*)(NT_Inst, const char*, uint32_t, ArrayHandle)>("FB_GetTopics");
  NT_Topic a = ntcoreffi_sim::AddTopic(inst_, "/arm/a", NT_DOUBLE);
  NT_Topic b = ntcoreffi_sim::AddTopic(inst_, "/arm/b", NT_STRING);
  ntcoreffi_sim::AddTopic(inst_, "/drive/c", NT_DOUBLE);

  // Starts with more elements than any query finds, so the calls have to shrink the array and no 7
  // may remain.
  ArrayHandle topics = env.Array<int32_t>({7, 7, 7, 7});
  getTopics(inst_, "/arm/", 0, topics);
  EXPECT_EQ(std::vector<uint32_t>({a, b}), env.ReadArray<uint32_t>(topics));
  // Four bytes of count plus two 4-byte topic handles: the block shrinks along with the count.
  EXPECT_EQ(12, env.BlockSize(topics));
  getTopics(inst_, "/arm/", NT_DOUBLE, topics);
  EXPECT_EQ(std::vector<uint32_t>({a}), env.ReadArray<uint32_t>(topics));

  getTopics(inst_, "/nothing", 0, topics);
  EXPECT_EQ(0, fbglue::DimensionSize(topics));
  // An empty result keeps just the four-byte count.
  EXPECT_EQ(4, env.BlockSize(topics));

  std::vector<Call> asked = ntcoreffi_sim::CallsOf("NT_GetTopics");
  ASSERT_EQ(3u, asked.size());
  EXPECT_EQ("/arm/", asked[1].bytes);
  // The prefix arrives as a C string and is passed on with its length, five for "/arm/", without
  // the terminator.
  EXPECT_EQ(5u, asked[1].count);
  EXPECT_EQ(NT_DOUBLE, asked[1].integer);
  // Three queries but two releases, as the one that matches nothing adds none.
  EXPECT_EQ(2u, ntcoreffi_sim::CallCount("NT_ReleaseTopics"));
}

TEST_P(NotificationsTest, AddSubscriber_ListensToValueChangesUnderThePrefixWithTheEmptyCallback) {
  Env& env = E();
  auto subscribe = Fn<NT_Listener (*)(NT_Inst, StringHandle)>("FB_AddSubscriber");
  StringHandle prefix = env.String("/arm");
  NT_Listener first = subscribe(inst_, prefix);
  // A null prefix handle is accepted and reaches ntcore as a null pointer with length 0, as
  // checked below.
  NT_Listener second = subscribe(inst_, nullptr);
  EXPECT_NE(0u, first);
  EXPECT_NE(first, second);

  std::vector<Call> added = ntcoreffi_sim::CallsOf("NT_AddListenerSingle");
  ASSERT_EQ(2u, added.size());
  for (const Call& c : added) {
    EXPECT_EQ(inst_, c.handle);
    EXPECT_EQ(0xC0, c.integer);
    EXPECT_EQ(nullptr, c.data);
    // Asserted rather than expected, because Deliver goes on to call it.
    ASSERT_NE(nullptr, c.callback);
  }
  EXPECT_EQ("/arm", added[0].bytes);
  // The pointer leads into the handle's own block, just after the four-byte count: the prefix is
  // passed in place and not copied.
  EXPECT_EQ(reinterpret_cast<const char*>(fbglue::BlockOf(prefix) + 4), added[0].pointer);
  EXPECT_EQ(4u, added[0].count);
  EXPECT_EQ(nullptr, added[1].pointer);
  EXPECT_EQ(0u, added[1].count);
  // The controller build does not export the callback, so there is no symbol to compare it with.
  if (!Controller()) {
    EXPECT_EQ(lib_->Symbol("DoNothingCallback"), reinterpret_cast<void*>(added[0].callback));
  }

  // ntcore calls it for a change under the prefix; it touches nothing.
  NT_Topic topic = ntcoreffi_sim::AddTopic(inst_, "/arm/angle");
  EventArray events;
  events.AddValue(NT_EVENT_VALUE_LOCAL, topic, Value::Double(1), 1, 1);
  // Both listeners receive it: one by the prefix "/arm", the other because an empty prefix matches
  // every name.
  EXPECT_EQ(2u, ntcoreffi_sim::Deliver(inst_, events[0]));
}

NTFB_INSTANTIATE(NotificationsTest);

}  // namespace
}  // namespace ntfb_test

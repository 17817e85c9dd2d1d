// The ntcoreffi stand-in on its own: what its getters, queries and listeners hand out, and what its
// log and allocation tracking report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ntcoreffi.h"
#include "ntcoreffi_sim.h"

namespace {

using ntcoreffi_sim::Value;

// Gives each test an empty table and its own instance, then checks that the test returned every
// block and caused no release fault.
class NtCoreFfiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ntcoreffi_sim::Reset();
    // Reset leaves outstanding blocks counted, so a leak from an earlier test is part of this
    // baseline and does not fail the later ones.
    outstanding_ = ntcoreffi_sim::OutstandingAllocations();
    inst_ = ntcoreffi_sim::CreateInstance();
  }
  void TearDown() override {
    EXPECT_EQ(outstanding_, ntcoreffi_sim::OutstandingAllocations());
    EXPECT_EQ(0u, ntcoreffi_sim::ReleaseFaults());
  }
  size_t outstanding_ = 0;
  NT_Inst inst_ = 0;
};

TEST_F(NtCoreFfiTest, Getters_GiveTheValueOfTheirTypeOrTheDefaultWithZeroTimes) {
  NT_Topic numbers = ntcoreffi_sim::AddTopic(inst_, "/a/numbers");
  ASSERT_TRUE(ntcoreffi_sim::SetValue(numbers, Value::DoubleArray({1.5, 2.5}), 100, 200));

  NT_TimestampedDoubleArray hit;
  NT_GetAtomicDoubleArray(numbers, nullptr, 0, &hit);
  EXPECT_EQ(std::vector<double>({1.5, 2.5}), std::vector<double>(hit.value, hit.value + hit.len));
  EXPECT_EQ(100, hit.time);
  EXPECT_EQ(200, hit.serverTime);
  EXPECT_EQ(outstanding_ + 1, ntcoreffi_sim::OutstandingAllocations());
  NT_DisposeTimestampedDoubleArray(&hit);
  EXPECT_EQ(nullptr, hit.value);

  const double fallback[] = {9.0};
  // The first handle names a topic holding doubles while floats are asked for; the second names no
  // topic. Both must yield the default.
  for (NT_Handle handle : {numbers + 0, numbers + 1000}) {  // another type, an unknown handle
    NT_TimestampedFloatArray miss;
    // One 8-byte double is passed as two 4-byte floats, so the comparison below is of raw bytes
    // and shows that the default is copied unchanged.
    NT_GetAtomicFloatArray(handle, reinterpret_cast<const float*>(fallback), 2, &miss);
    ASSERT_EQ(2u, miss.len);
    EXPECT_EQ(0, std::memcmp(fallback, miss.value, sizeof fallback));
    EXPECT_EQ(0, miss.time);
    EXPECT_EQ(0, miss.serverTime);
    NT_DisposeTimestampedFloatArray(&miss);
  }

  NT_TimestampedString text;
  NT_GetAtomicString(numbers, "dflt", 4, &text);
  EXPECT_STREQ("dflt", text.value);
  NT_DisposeTimestampedString(&text);

  std::vector<ntcoreffi_sim::Call> log = ntcoreffi_sim::Calls();
  // Three kinds of getter ran: the double array once, the float array twice and the string once.
  // With a dispose for each that makes 8 entries, and index 2 is the first float array getter.
  // Setting up topics and values adds none.
  ASSERT_EQ(8u, log.size());
  EXPECT_EQ("NT_GetAtomicFloatArray", log[2].function);
  EXPECT_EQ(static_cast<const void*>(fallback), log[2].pointer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fallback), 8), log[2].bytes);
  EXPECT_EQ(log[2].record, log[3].record);
  EXPECT_EQ("NT_DisposeTimestampedFloatArray", log[3].function);
}

TEST_F(NtCoreFfiTest, StringArrays_RoundTripThroughSetAndGet) {
  NT_Topic names = ntcoreffi_sim::AddTopic(inst_, "/names", NT_STRING_ARRAY);
  // The empty string and the embedded NUL only survive if the lengths are used rather than a
  // terminator.
  const NT_String published[] = {{"ab", 2}, {"", 0}, {"c\0d", 3}};
  EXPECT_EQ(1, NT_SetStringArray(names, 77, published, 3));
  // An unknown handle is refused, yet the call is still logged, which is why two entries are
  // expected below.
  EXPECT_EQ(0, NT_SetStringArray(names + 50, 77, published, 3));

  NT_TimestampedStringArray got;
  NT_GetAtomicStringArray(names, nullptr, 0, &got);
  ASSERT_EQ(3u, got.len);
  EXPECT_EQ(std::string("c\0d", 3), std::string(got.value[2].str, got.value[2].len));
  EXPECT_EQ(77, got.time);
  // One block for the pair array and one for each of the three strings, the empty one included.
  EXPECT_EQ(4u, ntcoreffi_sim::OutstandingAllocations() - outstanding_);
  NT_DisposeTimestampedStringArray(&got);

  auto set = ntcoreffi_sim::CallsOf("NT_SetStringArray");
  ASSERT_EQ(2u, set.size());
  EXPECT_EQ(77, set[0].integer);
  EXPECT_EQ(std::vector<std::string>({"ab", "", std::string("c\0d", 3)}), set[0].strings);
}

TEST_F(NtCoreFfiTest, Topics_FilterByInstancePrefixAndTypeAndComeBackThroughRelease) {
  NT_Topic a = ntcoreffi_sim::AddTopic(inst_, "/arm/angle", NT_DOUBLE);
  NT_Topic b = ntcoreffi_sim::AddTopic(inst_, "/arm/name", NT_STRING);
  ntcoreffi_sim::AddTopic(inst_, "/drive/speed", NT_DOUBLE);
  // Matches the /arm/ prefix but belongs to a second instance, so it must not appear in any
  // result.
  ntcoreffi_sim::AddTopic(ntcoreffi_sim::CreateInstance(), "/arm/other", NT_DOUBLE);

  struct Case {
    const char* prefix;
    unsigned int types;
    std::vector<NT_Topic> expected;
  };
  // The second case has mask 0x04 | 0x08 = 0x0C, which shares a bit with NT_STRING (0x04) but none
  // with NT_DOUBLE (0x02), leaving only b.
  const Case cases[] = {
      {"/arm/", 0, {a, b}},
      {"/arm/", NT_STRING | NT_RAW, {b}},
      {"", NT_STRING, {b}},
      {"/none", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // A nonzero start value shows that the call writes the count even when nothing matches.
    size_t count = 99;
    NT_Topic* topics = NT_GetTopics(inst_, c.prefix, std::strlen(c.prefix), c.types, &count);
    ASSERT_EQ(c.expected.size(), count);
    EXPECT_EQ(c.expected.empty(), topics == nullptr);
    EXPECT_EQ(c.expected, std::vector<NT_Topic>(topics, topics + count));
    // The last case releases null, which must not count as a fault: the total checked below is
    // exactly 2.
    NT_ReleaseTopics(topics);
  }

  size_t length = 0;
  char* name = NT_GetTopicName(b, &length);
  EXPECT_EQ(std::string("/arm/name"), std::string(name, length));
  NT_ReleaseTopicName(name);
  // length held 9 from the name above, so the 0 checked next was written by this failing call.
  EXPECT_EQ(nullptr, NT_GetTopicName(b + 100, &length));
  EXPECT_EQ(0u, length);

  char stranger[4];
  // Neither this stack address nor the name already given back is outstanding, so each adds one
  // fault and nothing is freed.
  NT_ReleaseTopicName(stranger);
  NT_ReleaseTopicName(name);  // a second time
  EXPECT_EQ(2u, ntcoreffi_sim::ReleaseFaults());
  // Clears the two intended faults, which TearDown would otherwise report. Outstanding blocks are
  // not forgotten, so the leak check still holds.
  ntcoreffi_sim::Reset();
}

TEST_F(NtCoreFfiTest, Listeners_AreReachedByMaskAndPrefixUntilTheInstanceIsDestroyed) {
  NT_Topic arm = ntcoreffi_sim::AddTopic(inst_, "/arm/angle");
  NT_Topic drive = ntcoreffi_sim::AddTopic(inst_, "/drive/speed");
  int calls = 0;
  // Without captures the lambda converts to the plain callback pointer; the counter reaches it
  // through data.
  auto count = [](void* data, const NT_Event*) { ++*static_cast<int*>(data); };
  NT_AddListenerSingle(inst_, "/arm", 4, NT_EVENT_VALUE_LOCAL | NT_EVENT_VALUE_REMOTE, &calls, count);
  // A null prefix of length 0 matches every topic name, so only the mask limits this listener.
  NT_AddListenerSingle(inst_, nullptr, 0, NT_EVENT_PUBLISH, &calls, count);

  ntcoreffi_sim::EventArray events;
  events.AddValue(NT_EVENT_VALUE_LOCAL, arm, Value::Double(1), 1, 2);
  events.AddValue(NT_EVENT_VALUE_REMOTE, drive, Value::Double(1), 1, 2);
  events.AddTopic(NT_EVENT_PUBLISH, "/drive/speed");
  EXPECT_EQ(1u, ntcoreffi_sim::Deliver(inst_, events[0]));
  // Neither listener fits: /drive/speed lies outside /arm, and the second listener's mask 0x08
  // shares no bit with the remote value flag 0x40.
  EXPECT_EQ(0u, ntcoreffi_sim::Deliver(inst_, events[1]));
  EXPECT_EQ(1u, ntcoreffi_sim::Deliver(inst_, events[2]));
  EXPECT_EQ(2, calls);

  NT_StopClient(inst_);
  NT_StopServer(inst_);
  NT_DestroyInstance(inst_);
  EXPECT_EQ(0u, ntcoreffi_sim::ListenerCount());
  // The event can still be read because the array owns its storage; it reaches nobody because the
  // listeners went with the instance.
  EXPECT_EQ(0u, ntcoreffi_sim::Deliver(inst_, events[0]));
  EXPECT_EQ(NT_UNASSIGNED, ntcoreffi_sim::CurrentValue(arm).type);
}

TEST_F(NtCoreFfiTest, Log_KeepsTheMostRecentCallsAndCountsAll) {
  // Handles 0 to 4105 are logged in turn. The limit of 4096 drops the ten oldest, 0 to 9, so the
  // log starts at handle 10 while the count stays 4106.
  for (size_t i = 0; i < ntcoreffi_sim::kLogLimit + 10; ++i) NT_StopClient(static_cast<NT_Inst>(i));
  std::vector<ntcoreffi_sim::Call> log = ntcoreffi_sim::Calls();
  ASSERT_EQ(ntcoreffi_sim::kLogLimit, log.size());
  EXPECT_EQ(10u, log.front().handle);
  EXPECT_EQ(ntcoreffi_sim::kLogLimit + 10, ntcoreffi_sim::CallCount("NT_StopClient"));
}

}  // namespace

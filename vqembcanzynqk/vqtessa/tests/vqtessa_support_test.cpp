// The framework's support routines: allocator, static objects, fatal stop and traps, text routines,
// vqtrc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vqembcanzynqk/tests/SimFixture.h"
#include "vqembcanzynqk/vqtessa/Allocator.h"
#include "vqembcanzynqk/vqtessa/Runtime.h"
#include "vqembcanzynqk/vqtessa/Text.h"
#include "vqembcanzynqk/vqtessa/Timer.h"
#include "vqembcanzynqk/vqtessa/tConsoleTraceDestination.h"
#include "vqembcanzynqk/vqtessa/tTrace.h"
#include "vqembcanzynqk/vqtessa/vqtrc.h"

namespace {

using namespace nVQEMBCANZYNQK000;
using namespace nVQEMBCANZYNQK000::nVQTESSA000;
using vqembcan_test::DebuggerText;

class CanSupportTest : public vqembcan_test::SimFixture {};

TEST_F(CanSupportTest, AllocatorRefusesHugeSizesAndHonoursFailedStatuses) {
  tStatus status;
  // The 16 bytes of the block's header would take this size to 0x100000000, which wraps to 0 in 32
  // bits, so it must be refused before the layer sees it.
  EXPECT_EQ(allocate(0xFFFFFFF0u, status, 7), nullptr);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_EQ(vqhosk_sim::AllocationCalls(), 0u);  // the layer was never asked

  // A small size that would fit is refused too, since the status passed in already holds a
  // failure.
  EXPECT_EQ(allocate(16, status, 7), nullptr);  // failure already held
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_EQ(vqhosk_sim::AllocationCalls(), 0u);

  tStatus good;
  void* block = allocate(20, good, 7);
  ASSERT_NE(block, nullptr);
  // The header sits directly in front of the block the caller gets; its total of 36 is the 20
  // bytes asked for plus its own 16.
  const auto* header = static_cast<const tAllocationHeader*>(block) - 1;
  EXPECT_EQ(header->totalSize, 36u);
  EXPECT_EQ(header->kind, 7u);
  freeMemory(block);
  freeMemory(nullptr);

  vqhosk_sim::FailNthAllocation(1);
  // Null is the only sign of failure here, so the caller has to test the pointer.
  EXPECT_EQ(globalAllocate(8), nullptr);  // no status to report into
  vqhosk_sim::FailNthAllocation(1);
  EXPECT_EQ(allocate(8, good, 7), nullptr);
  EXPECT_EQ(good.getCode(), -52000);

  tStatus forHeap;
  tStatus* heapStatus = newHeapStatus(forHeap);
  ASSERT_NE(heapStatus, nullptr);
  EXPECT_EQ(heapStatus->getCode(), 0);
  EXPECT_EQ(std::memcmp(heapStatus, "\x08\0\0\0\0\0\0\0", 8), 0);
  deleteHeapStatus(heapStatus);
}

std::vector<std::string> gStaticEvents;

// The registered object is the name itself, so the log tells which object was destroyed.
void destroyRecorded(void* object) { gStaticEvents.push_back("destroy " + *static_cast<std::string*>(object)); }
std::string gNames[3] = {"first", "second", "third"};
// Registers the destructor while the object is being built, so the order of tear-down follows from
// the order of construction.
template <int N>
void initRecorded() {
  gStaticEvents.push_back("init " + gNames[N]);
  registerDestructor(&gNames[N], destroyRecorded);
}

TEST_F(CanSupportTest, StaticObjectsAreBuiltOnceAndTornDownNewestFirst) {
  gStaticEvents.clear();
  // The list is run from its end: third, second, first. Tear-down takes the newest first and so
  // goes first, second, third.
  const tStaticInitializer list[] = {initRecorded<0>, initRecorded<1>, initRecorded<2>};
  staticStartup(list, 3);
  // A second start-up only raises the count; the log still holds three entries afterwards.
  staticStartup(list, 3);
  EXPECT_EQ(staticStartupCount(), 2u);
  staticTeardown();
  EXPECT_EQ(gStaticEvents.size(), 3u);  // one tear-down short of the start-ups: nothing destroyed
  staticTeardown();
  EXPECT_EQ(gStaticEvents, (std::vector<std::string>{"init third", "init second", "init first",
                                                     "destroy first", "destroy second",
                                                     "destroy third"}));
  staticTeardown();  // unbalanced: nothing happens
  // The count stays at 0 instead of wrapping below it, so a later start-up would build the objects
  // again.
  EXPECT_EQ(staticStartupCount(), 0u);

  // Registering needs memory for its record; when there is none, the result is -1.
  vqhosk_sim::FailNthAllocation(1);
  EXPECT_EQ(registerDestructor(&gNames[0], destroyRecorded), -1);
}

TEST_F(CanSupportTest, ModuleStartupBuildsTheConsoleBeforeTheTraceThatUsesIt) {
  // Without arguments the module's own list is run, unlike the test list above.
  staticStartup();
  EXPECT_EQ(tTrace::singleton().getDestination(), &tConsoleTraceDestination::getInstance());
  tTrace::singleton().writeText("alive\n");
  staticTeardown();
  // The whole output is compared after the tear-down, so this also shows that destroying the
  // objects prints nothing.
  EXPECT_EQ(DebuggerText(), "alive\n");
}

TEST_F(CanSupportTest, FatalStopAndTrapsEndInTheLayersHalt) {
  try {
    // The simulated halt throws instead of stopping, which brings control back to the test. FAIL()
    // is reached only if the call returns, which it must never do.
    fatalStop(nullptr, nullptr);
    FAIL();
  } catch (const vqhosk_sim::Halted& h) {
    EXPECT_EQ(h.component, "vqembcanzynqk");
    EXPECT_EQ(h.file, "vqtrc.cpp");
    EXPECT_EQ(h.line, 341u);
    EXPECT_EQ(h.text, "halt");
  }
  struct Case {
    void (*trap)();
    unsigned line;
    const char* message;
  } cases[] = {
      {pureCallTrap, 348, "BUG: A call to a pure virtual function was made!\n"},
      {unwindPersonalityTrap0, 46, "__aeabi_unwind_cpp_pr0 called.  This shouldn't happen.\n"},
      {unwindPersonalityTrap1, 52, "__aeabi_unwind_cpp_pr1 called.  This shouldn't happen.\n"},
      {raiseTrap, 59, "raise called.  This shouldn't happen."},
  };
  for (const Case& c : cases) {
    // Each row compares the whole debugger output, so what the row before it wrote has to go
    // first.
    vqhosk_sim::ClearDebuggerOutput();
    try {
      c.trap();
      FAIL();
    } catch (const vqhosk_sim::Halted& h) {
      EXPECT_EQ(h.file, "Runtime.cpp");
      EXPECT_EQ(h.line, c.line);
      EXPECT_EQ(h.text, "ASSERT");
    }
    EXPECT_EQ(DebuggerText(), "[vqembcanzynqk|Runtime.cpp|" + std::to_string(c.line) +
                                  "] !!ASSERT!!\n" + c.message);
  }
}

// Radix 16 gets the prefix 0x, radix 2 gets 2# and radix 10 none. A fixed width fills with zeros,
// 00FF, or keeps just the low digits: 0x1234 at width 2 gives 34. A radix of 1 or 37 is out of
// range and gives an empty text.
TEST_F(CanSupportTest, NumbersToTextInAnyRadix) {
  struct Case {
    unsigned long long value;
    unsigned radix;
    unsigned width;  // 0: as many digits as needed
    bool prefix;
    const char* expected;
  } cases[] = {
      {255, 16, 0, true, "0xFF"},   {5, 2, 0, true, "2#101"},    {42, 10, 0, true, "42"},
      {0, 16, 0, true, "0x0"},      {35, 36, 0, false, "Z"},     {255, 16, 4, false, "00FF"},
      {0x1234, 16, 2, false, "34"}, {~0ull, 16, 0, false, "FFFFFFFFFFFFFFFF"},
      {7, 1, 0, false, ""},         {7, 37, 0, true, ""},
  };
  for (const Case& c : cases) {
    char text[80];
    u32 n = c.prefix ? unsignedToTextWithPrefix(c.value, c.radix, text, sizeof text)
                     : unsignedToTextFixed(c.value, c.radix, c.width, text, sizeof text);
    EXPECT_STREQ(text, c.expected) << c.value << " radix " << c.radix;
    EXPECT_EQ(n, std::strlen(c.expected));
  }
  char small[3];
  // "0xFF" needs 5 bytes with its end mark. With 3 the text is left empty rather than cut, since a
  // cut number would read as another value.
  EXPECT_EQ(unsignedToTextWithPrefix(255, 16, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

// Reading skips leading white space and stops at the first character that is no digit of the
// radix: 2#102 gives binary 10, or 2. As 37 is no valid radix, 37#1 is read as the decimal 37 and
// ends at the #.
TEST_F(CanSupportTest, TextToIntegers) {
  struct Case {
    const char* text;
    long long expected;
  } cases[] = {
      {" \t0x1F", 31}, {"0XfF", 255}, {"16#ff", 255}, {"2#101", 5}, {"\n42abc", 42},
      {"37#1", 37},    {"2#102", 2},  {"", 0},        {"x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(textToInteger64(c.text), c.expected) << c.text;
  // The 0x is skipped even when the radix is passed in.
  EXPECT_EQ(textToInteger32(" 0x1f", 16), 31u);
  EXPECT_EQ(textToInteger32("777", 8), 511u);
  EXPECT_EQ(textToInteger32("19", 8), 1u);
}

TEST_F(CanSupportTest, TextRoutines) {
  // Four characters plus the end mark, so the count given to copyTail leaves out the mark.
  char tail[5];
  copyTail(tail, "abcdefgh", 4);
  EXPECT_STREQ(tail, "efgh");
  copyTail(tail, "ab", 4);
  EXPECT_STREQ(tail, "ab");

  EXPECT_EQ(countArguments("  one \"two three\"\tfour  "), 3u);
  EXPECT_EQ(countArguments(""), 0u);
  // An array that can be written to, because the arguments come back as pointers into it. Quotes
  // inside a word vanish and join its parts, so fo"u"r becomes four.
  char line[] = " one \"two three\" fo\"u\"r ";
  char* arguments[4] = {};
  ASSERT_EQ(splitArguments(line, arguments, 4), 3u);
  EXPECT_STREQ(arguments[0], "one");
  EXPECT_STREQ(arguments[1], "two three");
  EXPECT_STREQ(arguments[2], "four");
  char two[] = "a b c";
  // With room for two arguments the third is dropped, and the result is the number stored.
  EXPECT_EQ(splitArguments(two, arguments, 2), 2u);

  EXPECT_LT(compareTexts("abc", "abd"), 0);
  EXPECT_EQ(compareTexts("abc", "abc"), 0);
  EXPECT_GT(compareTexts("b", "abc"), 0);
  EXPECT_GT(compareTexts("\xff", "a"), 0);  // byte order, not signed char order
  EXPECT_EQ(memoryCompare("ab", "ac", 2), -1);
  EXPECT_EQ(textLength("four"), 4u);

  char formatted[8];
  // Seven digits and the end mark fill the 8 bytes exactly; an eighth digit gives -1.
  EXPECT_EQ(printToBufferBounded(formatted, sizeof formatted, "%d", 1234567), 7);
  EXPECT_EQ(printToBufferBounded(formatted, sizeof formatted, "%d", 12345678), -1);
  char room[32];
  EXPECT_EQ(printToBuffer(room, "%s-%u", "x", 5u), 3);
  EXPECT_STREQ(room, "x-5");
}

TEST_F(CanSupportTest, TimeUnitsInLayerTimerCounts) {
  // The simulated layer counts microseconds.
  EXPECT_EQ(unitsToTimerCounts(0, kMilliseconds), 0u);
  EXPECT_EQ(unitsToTimerCounts(1, kNanoseconds), 1u);  // a non-zero span is never 0 counts
  EXPECT_EQ(unitsToTimerCounts(2000, kNanoseconds), 2u);
  EXPECT_EQ(unitsToTimerCounts(3, kMilliseconds), 3000u);
  EXPECT_EQ(unitsToTimerCounts(2, kMinutes), 120000000u);
  // 3600 seconds of a million counts each are beyond a signed 32-bit number, so the result needs
  // an unsigned or wider type.
  EXPECT_EQ(unitsToTimerCounts(1, kHours), 3600000000u);
  vqhosk_sim::AdvanceClock(42);
  EXPECT_EQ(getTimerCount(), 42u);
}

TEST_F(CanSupportTest, VqtrcLinesKeepTheirFieldsAndTheSuffix) {
  // The file name is set to the right in a field of 32, here 22 blanks and 10 characters, and the
  // line number is filled to four digits.
  vqtrc_VarLine("source.cpp", 7, " <end>\n", "value %d", 42);
  std::string expected = std::string("[mbcanzynqk|") + std::string(22, ' ') + "source.cpp|0007] " +
                         "value 42 <end>\n";
  EXPECT_EQ(DebuggerText(), expected);

  char line[256];
  std::string longText(40, 't');
  std::string message(300, 'm');
  // The name of 43 characters keeps its last 32, 29 times t and END, while 12345 is wider than its
  // four digits and stays whole. The message is cut so that the suffix still fits as the last of
  // the 255 characters.
  u32 n = vqtrc_VarLineToBuffer(line, sizeof line, (longText + "END").c_str(), 12345, "!", "%s",
                                message.c_str());
  EXPECT_EQ(n, 255u);
  EXPECT_EQ(std::strlen(line), 255u);
  EXPECT_EQ(std::string(line).substr(12, 32), std::string(29, 't') + "END");
  EXPECT_EQ(std::string(line).substr(45, 7), "12345] ");
  EXPECT_EQ(line[254], '!');

  vqhosk_sim::ClearDebuggerOutput();
  // Level 4095 prints nothing and 4096 does, so two outputs remain of the three calls, the last
  // one cut from 400 to 255 characters.
  vqtrc_printfLevel(4095, "hidden");
  vqtrc_printfLevel(4096, "shown %s", "here");
  vqtrc_printf("%s", std::string(400, 'x').c_str());
  auto output = vqhosk_sim::DebuggerOutput();
  ASSERT_EQ(output.size(), 2u);
  EXPECT_EQ(output[0], "shown here");
  EXPECT_EQ(output[1].size(), 255u);

  char copy[4];
  // The result is the 3 characters copied, not the source's length of 6 that the usual strlcpy
  // returns, so it can't be used to detect a cut.
  EXPECT_EQ(vqtrc_strlcpy(copy, "abcdef", sizeof copy), 3u);
  EXPECT_STREQ(copy, "abc");
  char joined[8];
  // The null pointer ends the list of texts and must not be left out. Seven characters fit, so the
  // h of the last text is dropped.
  EXPECT_EQ(vqtrc_concat(joined, sizeof joined, "ab", "cd", "efgh", nullptr), 7u);
  EXPECT_STREQ(joined, "abcdefg");
}

}  // namespace

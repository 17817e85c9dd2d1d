// The trace facility: line prefix, line assembly, hex dumps, destinations, scopes and assertions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vqembcanzynqk/tests/SimFixture.h"
#include "vqembcanzynqk/vqtessa/Runtime.h"
#include "vqembcanzynqk/vqtessa/tConsoleTraceDestination.h"
#include "vqembcanzynqk/vqtessa/tTrace.h"

namespace {

using namespace nVQEMBCANZYNQK000;
using namespace nVQEMBCANZYNQK000::nVQTESSA000;
using vqembcan_test::DebuggerText;

// Stores each text it receives as a separate entry, so a test can check where the trace split its
// output as well as what it wrote. The counters and accept let the switching test observe
// activation and refuse it.
class RecordingDestination : public iTraceDestination {
 public:
  void writeText(const char* text) override { texts.emplace_back(text); }
  void writeTextBounded(const char* text, u32 maximum) override {
    texts.emplace_back(std::string(text).substr(0, maximum));
  }
  void flush() override {}
  void getOptionText(char* buffer, u32 size, u32* needed) override {
    *needed = 1;
    if (size > 0) buffer[0] = '\0';
  }
  bool activate() override {
    ++activations;
    return accept;
  }
  void deactivate() override { ++deactivations; }
  const char* getName() override { return "recorder"; }

  std::string all() const {
    std::string joined;
    for (const auto& t : texts) joined += t;
    return joined;
  }

  std::vector<std::string> texts;
  int activations = 0;
  int deactivations = 0;
  bool accept = true;
};

class CanTraceTest : public vqembcan_test::SimFixture {
 protected:
  // Declared before trace_, whose initialiser takes its address: members are constructed in this
  // order and destroyed in reverse, so the destination outlives the trace.
  RecordingDestination destination_;
  tTrace trace_{&destination_};
};

TEST_F(CanTraceTest, PrefixWithTheInitialSettings) {
  trace_.beginLine("can", 0, 12, "a/b/c.cpp", 105, kScopePlain);
  trace_.writeText("hello");
  trace_.endLine();
  // The fields take 15 characters, so 34 dashes bring the prefix to 49 before the closing bracket
  // and space. The path is cut to its file name, and 105 is absent because the level is not shown
  // initially.
  std::string prefix = "[can--12--c.cpp";
  prefix += std::string(49 - prefix.size(), '-') + "] ";
  EXPECT_EQ(destination_.texts, std::vector<std::string>{prefix + "hello\n"});
}

TEST_F(CanTraceTest, PrefixFieldsAndWidths) {
  struct Case {
    const char* name;
    void (*configure)(tTrace&);
    std::string expected;
  } cases[] = {
      {"version, level and full path",
       [](tTrace& t) {
         // With fixed width off there is no dash padding. The 3 packed into the version comes out
         // as the letter f, between 21.0.0 and 87.
         t.enable(kTraceShowVersion);
         t.enable(kTraceShowLevel);
         t.enable(kTraceFullPath);
         t.disable(kTraceFixedWidth);
       },
       "[can--21.0.0f87--12--a/b/c.cpp--105] x\n"},
      {"fields cut to width - 1", [](tTrace& t) { t.setPrefixWidth(8); }, "[can--1] x\n"},
      {"width 0 writes no prefix at all", [](tTrace& t) { t.setPrefixWidth(0); }, "x\n"},
      {"no fields: blanks", [](tTrace& t) {
         // With component, line and file off no field remains: width 5 gives four blanks, and the
         // closing bracket and its space become two more, six in all.
         t.disable(kTraceShowComponent);
         t.disable(kTraceShowLine);
         t.disable(kTraceShowFile);
         t.setPrefixWidth(5);
       },
       "      x\n"},
      {"disabled: nothing", [](tTrace& t) { t.disable(kTraceEnabled); }, ""},
  };
  for (const Case& c : cases) {
    RecordingDestination destination;
    tTrace trace(&destination);
    c.configure(trace);
    trace.beginLine("can", packVersion(21, 0, 0, 3, 87), 12, "a/b/c.cpp", 105, kScopePlain);
    trace.writeText("x");
    trace.endLine();
    EXPECT_EQ(destination.all(), c.expected) << c.name;
  }
}

TEST_F(CanTraceTest, LongTextArrivesInChunksOf253) {
  // The first 253 characters go out as one piece; the other 47 wait in the trace until the newline
  // completes them.
  trace_.writeText(std::string(300, 'x').c_str());
  trace_.writeText("\n");
  ASSERT_EQ(destination_.texts.size(), 2u);
  EXPECT_EQ(destination_.texts[0], std::string(253, 'x'));
  EXPECT_EQ(destination_.texts[1], std::string(47, 'x') + "\n");

  destination_.texts.clear();
  trace_.writeText("one\ntwo");  // text after a newline travels with the line it ends
  EXPECT_EQ(destination_.texts, std::vector<std::string>{"one\ntwo"});
}

TEST_F(CanTraceTest, HexDump) {
  const unsigned char bytes[20] = {'1', '2', '3', '4', '5', 0x00, 0x7F, 'A', 'B', 'C',
                                   'D', 'E', 'F', 'G', 'H', 'I',  'J',  'K', 'L', 'M'};
  char address[16];
  // The dump shows only the low 32 bits of the address, so a 64-bit pointer is narrowed the same
  // way here.
  snprintf(address, sizeof address, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(bytes)));
  char next[16];
  snprintf(next, sizeof next, "%08X",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(bytes + 16)));

  // Groups print as little-endian words: 31 32 33 34 becomes 34333231. In the unfinished group the
  // fifth byte comes first and XX fills the rest; missing groups keep their columns.
  trace_.hexDump(bytes, 5, 4);
  EXPECT_EQ(destination_.all(),
            std::string(address) + ": 34333231 35XXXXXX XXXXXXXX XXXXXXXX : 12345\n");

  destination_.texts.clear();
  trace_.hexDump(bytes, 4, 2);
  EXPECT_EQ(destination_.all(), std::string(address) +
                                    ": 3231 3433 XXXX XXXX XXXX XXXX XXXX XXXX : 1234\n");

  destination_.texts.clear();
  trace_.hexDump(bytes, 18, 0);  // group size 0 counts as 1
  EXPECT_EQ(destination_.all(),
            std::string(address) +
                ": 31 32 33 34 35 00 7F 41 42 43 44 45 46 47 48 49 : 12345..ABCDEFGHI\n" + next +
                ": 4A 4B XX XX XX XX XX XX XX XX XX XX XX XX XX XX : JK\n");

  destination_.texts.clear();
  trace_.hexDump(bytes, 0, 4);
  EXPECT_TRUE(destination_.texts.empty());
}

TEST_F(CanTraceTest, ValuesAndFormattedText) {
  tStatus status;
  status.set(-52002);
  const wchar_t wide[] = L"wide";
  trace_.writeBool(true);
  trace_.writeChar(' ');
  trace_.writeBool(false);
  trace_.writeChar(' ');
  trace_.writeInteger(-42);
  trace_.writeChar(' ');
  trace_.writeUnsigned(5, 2);
  trace_.writeChar(' ');
  trace_.writeWide(wide, 4);
  trace_.writeStatus(status);
  EXPECT_EQ(destination_.all(),
            "true(1) false(0) -42 2#101 L\"wide\"\ntStatus contents:\n\tcode = -52002\n");

  destination_.texts.clear();
  // Both calls share the counter, which caps their total at 4: abcd uses it up, so ghij adds
  // nothing.
  u32 counter = 0;
  trace_.writeText("abcdef", 4, counter);
  trace_.writeBytes("ghij", 4, 4, counter);
  EXPECT_EQ(counter, 4u);
  // An overlong result is not dropped: the notice comes first, then the first 255 of the 300
  // characters.
  trace_.printf("%s", std::string(300, 'y').c_str());
  trace_.writeText("\n");
  EXPECT_EQ(destination_.all(), "abcd!!Formatted string exceeds kMaxTraceLine characters!!" +
                                    std::string(255, 'y') + "\n");
}

TEST_F(CanTraceTest, SwitchingDestinations) {
  // Switching to the current destination still announces itself, but neither activates nor
  // deactivates it.
  EXPECT_EQ(trace_.switchDestination(&destination_), &destination_);
  EXPECT_EQ(destination_.texts,
            std::vector<std::string>{"Switching trace destination to recorder\n"});
  EXPECT_EQ(destination_.activations, 0);
  EXPECT_EQ(destination_.deactivations, 0);

  RecordingDestination refusing;
  refusing.accept = false;
  trace_.switchDestination(&refusing);
  EXPECT_EQ(trace_.getDestination(), &destination_);

  RecordingDestination other;
  EXPECT_EQ(trace_.switchDestination(&other), &destination_);
  EXPECT_EQ(trace_.getDestination(), &other);
  EXPECT_EQ(destination_.deactivations, 1);
  EXPECT_EQ(destination_.texts.back(), "Switching trace destination to recorder\n");
}

TEST_F(CanTraceTest, ThreadSafeLinesHoldTheLayerMutex) {
  tStatus status;
  // Makes the next mutex creation fail, so enabling must report -52000 and leave the flag off.
  vqhosk_sim::FailNthMutex(1);
  trace_.enable(kTraceThreadSafe, status);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_FALSE(trace_.isEnabled(kTraceThreadSafe));

  // The first status still holds -52000, so the second attempt gets one with no earlier error.
  tStatus fresh;
  trace_.enable(kTraceThreadSafe, fresh);
  EXPECT_TRUE(trace_.isEnabled(kTraceThreadSafe));
  EXPECT_EQ(vqhosk_sim::LiveMutexes(), 1u);
  trace_.beginLine("can", 0, 1, "f", 0, kScopePlain);
  trace_.endLine();
  trace_.disable(kTraceThreadSafe);
  EXPECT_EQ(vqhosk_sim::LiveMutexes(), 0u);
}

TEST_F(CanTraceTest, ScopesAssertionsAndTheConsole) {
  staticStartup();
  tTrace& trace = tTrace::singleton();
  // The scopes and assertions below are given no trace object and print through the singleton, so
  // its prefix is switched off to leave only their own text.
  trace.setPrefixWidth(0);
  tStatus status;
  {
    // The block ends before the check because the destructors write the closing lines, inner
    // first. The scope keeps the address of status, so it shows 0 on entry and -52003 on exit.
    // Null pointers drop those parts from the inner lines.
    tTraceScope outer("can", 0, 1, "f.cpp", 0, "outer", reinterpret_cast<void*>(0x10), &status);
    tTraceScope inner("can", 0, 2, "f.cpp", 0, "inner", nullptr, nullptr);
    status.set(-52003);
  }
  ReportAssertion("range", "can", 0, 3, "f.cpp", "bad index");
  ReportAssertion("warning", "can", 0, 4, "f.cpp", "odd");
  ReportAssertion("default", "can", 0, 5, "f.cpp", "broken");
  EXPECT_EQ(DebuggerText(),
            "outer; this=0x10; tStatus code=0 {\n"
            "  inner; {\n"
            "  } inner\n"
            "} tStatus code=-52003; outer\n"
            "ASSERTION FAILED (range): bad index\n"
            "ASSERTION WARNING: odd\n"
            "ASSERTION FAILED: broken\n");

  // The warning level returns; the default level halts, which the simulation turns into an
  // exception.
  debugBreak("warning");
  EXPECT_THROW(debugBreak("default"), vqhosk_sim::Halted);

  vqhosk_sim::ClearDebuggerOutput();
  tConsoleTraceDestination& console = tConsoleTraceDestination::getInstance();
  console.writeTextBounded("abcdefgh", 5);
  EXPECT_EQ(DebuggerText(), "abcde");
  // Room for seven characters and the NUL: the text arrives cut, while needed still reports the 21
  // of the full text.
  char option[8];
  u32 needed = 0;
  console.getOptionText(option, sizeof option, &needed);
  EXPECT_STREQ(option, " --dest");
  EXPECT_EQ(needed, 21u);
  staticTeardown();
}

}  // namespace

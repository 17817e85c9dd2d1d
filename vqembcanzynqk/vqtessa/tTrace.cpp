/*
 * Turns trace calls into prefixed, indented lines for a replaceable destination. The write calls
 * funnel into append, which fills one line buffer, and flushLine hands that buffer on. beginLine
 * takes the optional mutex and writes the prefix through tPrefixWriter, while endLine adds the
 * newline and gives the mutex back, so the two must be paired. Scope objects and assertions write
 * to a singleton, which initializeTraceSingleton must have built before the first of them runs.
 */
#include "vqembcanzynqk/vqtessa/tTrace.h"

#include "vqembcanzynqk/vqtessa/Runtime.h"
#include "vqembcanzynqk/vqtessa/Text.h"
#include "vqembcanzynqk/vqtessa/tConsoleTraceDestination.h"
#include "vqembcanzynqk/vqtessa/vqtrc.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

namespace {

// Raw, aligned bytes rather than a tTrace object, so construction happens when
// initializeTraceSingleton runs and not through a static constructor.
alignas(tTrace) u8 sStorage[sizeof(tTrace)];

void destroySingleton(void* object) { static_cast<tTrace*>(object)->~tTrace(); }

const char kTooLong[] = "!!Formatted string exceeds kMaxTraceLine characters!!";

// Returns a pointer into path, not a copy. Both separators count, so "a/b\c.cpp" gives "c.cpp"; a
// path that ends in a separator gives an empty text.
const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// "21.0.0f87" from a packed version.
void versionText(u32 version, char* out, u32 size) {
  // The two phase bits index this text. 0x1500C057 splits into 21, 0, 0, phase 3 and build 0x57,
  // which prints as "21.0.0f87".
  const char phases[] = "dabf";
  tTextBuilder text(out, size);
  text.printf("%u.%u.%u%c%u", version >> 24, (version >> 20) & 0xF, (version >> 16) & 0xF,
              phases[(version >> 14) & 3], version & 0x3FFF);
}

// The prefix of one line: fields cut to a width budget when the width is fixed.
class tPrefixWriter {
 public:
  tPrefixWriter(tTrace& trace, bool fixed, u32 width)
      : trace_(trace), fixed_(fixed), width_(width), written_(0), any_(false) {}

  void field(const char* text) {
    // Separators go through put as well, so they use up the width budget like field text.
    put(any_ ? "--" : "[");
    put(text);
    any_ = true;
  }
  void finish(bool closeBracket) {
    // Pads up to the budget. With a width of 49, "[core--12--a.cpp" takes 16 characters and gets
    // 33 dashes; a prefix without fields is padded with blanks instead.
    if (fixed_) {
      const char* pad = any_ ? "-" : " ";
      while (written_ < width_) {
        trace_.writeText(pad);
        ++written_;
      }
    }
    if (closeBracket) trace_.writeText(any_ ? "] " : "  ");
  }

 private:
  void put(const char* text) {
    u32 length = textLength(text);
    if (fixed_) {
      // Cannot wrap below zero: in fixed mode each length is cut to the remaining room, so
      // written_ never passes width_.
      u32 room = width_ - written_;
      if (length > room) length = room;
    }
    // writeBytes is used for its explicit length, which lets a field be cut without copying it;
    // the limit is set so high that it does not interfere.
    u32 unlimited = 0xFFFFFFFFu;
    u32 counter = 0;
    trace_.writeBytes(text, length, unlimited, counter);
    written_ += length;
  }

  tTrace& trace_;
  bool fixed_;
  u32 width_;
  u32 written_;
  bool any_;
};

}  // namespace

tTrace::tTrace(iTraceDestination* destination)
    : destination_(destination), prefixWidth_(50), scopeDepth_(0), mutex_(nullptr) {
  for (u32 i = 0; i < kTraceFlagCount; ++i) flags_[i] = false;
  flags_[kTraceEnabled] = true;
  flags_[kTraceShowComponent] = true;
  flags_[kTraceShowLine] = true;
  flags_[kTraceShowFile] = true;
  flags_[kTraceIndent] = true;
  flags_[kTraceFixedWidth] = true;
  line_[0] = '\0';
  writePosition_ = line_;
}

tTrace::~tTrace() {
  if (mutex_ != nullptr) nVQHOSK150_destroyMutex(mutex_);
  mutex_ = nullptr;
  flags_[kTraceThreadSafe] = false;
  flags_[kTraceEnabled] = false;
}

tTrace& tTrace::singleton() { return *reinterpret_cast<tTrace*>(sStorage); }

void initializeTraceSingleton() {
  new (sStorage, kPlacement) tTrace(&tConsoleTraceDestination::getInstance());
  // Registered only after construction, so the tear-down gets a finished object.
  registerDestructor(sStorage, destroySingleton);
}

void tTrace::enable(tTraceFlag flag) {
  tStatus status;
  enable(flag, status);
}

void tTrace::enable(tTraceFlag flag, tStatus& status) {
  // Skipped when the flag is already on, so a repeated call does not replace the live mutex. The
  // mutex is created before the flag goes up, because lockLine uses the mutex as soon as it sees
  // the flag.
  if (flag == kTraceThreadSafe && !flags_[kTraceThreadSafe]) {
    mutex_ = nVQHOSK150_createMutex();
    if (mutex_ == nullptr) {
      status.set(kStatusMemoryFull);
      return;
    }
  }
  flags_[flag] = true;
}

void tTrace::disable(tTraceFlag flag) {
  if (flag == kTraceThreadSafe && mutex_ != nullptr) {
    nVQHOSK150_destroyMutex(mutex_);
    mutex_ = nullptr;
  }
  flags_[flag] = false;
}

void tTrace::lockLine() {
  if (flags_[kTraceThreadSafe]) nVQHOSK150_acquireMutex(mutex_);
}

void tTrace::unlockLine() {
  if (flags_[kTraceThreadSafe]) nVQHOSK150_releaseMutex(mutex_);
}

void tTrace::flushLine() {
  // An empty buffer sends nothing, so append may flush again right after a full buffer has gone
  // out.
  if (writePosition_ == line_) return;
  *writePosition_ = '\0';
  writePosition_ = line_;
  destination_->writeText(line_);
}

// A newline is only noted while copying and flushed at the end, so "a\nb" reaches the destination
// as one text with "b" still attached. A full buffer goes out at once; the array has one byte
// beyond kLineCapacity for the terminator that flushLine writes.
void tTrace::append(const char* text, u32 count) {
  if (!flags_[kTraceEnabled]) return;
  bool newline = false;
  for (u32 i = 0; i < count; ++i) {
    *writePosition_++ = text[i];
    if (text[i] == '\n') newline = true;
    if (writePosition_ == line_ + kLineCapacity) flushLine();
  }
  if (newline) flushLine();
}

void tTrace::appendText(const char* text) { append(text, textLength(text)); }

void tTrace::putCharacter(char c) { append(&c, 1); }

void tTrace::beginLine(const char* component, u32 version, u32 line, const char* file, u32 level,
                       tScopeKind scope) {
  // Held on return; endLine releases it.
  lockLine();
  bool fixed = flags_[kTraceFixedWidth];
  // One column is kept back for the bracket: the default width of 50 leaves 49 for fields and
  // padding, and "]" lands in column 50.
  tPrefixWriter prefix(*this, fixed, prefixWidth_ == 0 ? 0 : prefixWidth_ - 1);
  char number[32];
  if (flags_[kTraceShowComponent]) prefix.field(component != nullptr ? component : "");
  if (flags_[kTraceShowVersion]) {
    versionText(version, number, sizeof number);
    prefix.field(number);
  }
  if (flags_[kTraceShowLine]) {
    unsignedToText(line, 10, number, sizeof number);
    prefix.field(number);
  }
  if (flags_[kTraceShowFile]) {
    const char* path = file != nullptr ? file : "";
    prefix.field(flags_[kTraceFullPath] ? path : baseName(path));
  }
  if (flags_[kTraceShowThread]) {
    unsignedToTextWithPrefix(nVQHOSK100_getThreadID(), 16, number, sizeof number);
    prefix.field(number);
  }
  if (flags_[kTraceShowTime]) {
    unsignedToText(nVQHOSK110_getTimerCount(), 10, number, sizeof number);
    prefix.field(number);
  }
  if (flags_[kTraceShowLevel]) {
    unsignedToText(level, 10, number, sizeof number);
    prefix.field(number);
  }
  // A fixed width of 0 cuts each field to nothing, and leaving out the bracket too makes the
  // prefix vanish completely.
  prefix.finish(!(fixed && prefixWidth_ == 0));

  // The depth drops before the indent is written and rises after it, so the opening and closing
  // lines of a scope are indented alike and the lines between them sit two blanks deeper. The test
  // keeps an unmatched close from driving the depth below 0.
  if (scope == kScopeClose && scopeDepth_ > 0) --scopeDepth_;
  if (flags_[kTraceIndent]) {
    for (i32 i = 0; i < scopeDepth_; ++i) appendText("  ");
  }
  if (scope == kScopeOpen) ++scopeDepth_;
}

void tTrace::writeText(const char* text) { appendText(text); }

void tTrace::writeText(const char* text, u32 limit, u32& counter) {
  writeBytes(text, textLength(text), limit, counter);
}

void tTrace::writeBytes(const char* bytes, u32 count, u32 limit, u32& counter) {
  // Also keeps the subtraction below from wrapping. With a limit of 10 and a counter of 7, five
  // bytes are cut to three and the counter ends at 10.
  if (counter >= limit) return;
  u32 room = limit - counter;
  u32 n = count < room ? count : room;
  append(bytes, n);
  counter += n;
}

void tTrace::endLine() {
  // The newline flushes the buffer, so it has to be written while the line is still locked.
  appendText("\n");
  unlockLine();
}

void tTrace::printf(const char* format, ...) {
  char text[kMaxFormatted];
  nVQHOSK_tVaList args;
  __builtin_va_start(args, format);
  i32 n = vqtrc_vsnprintf(text, sizeof text, format, args);
  __builtin_va_end(args);
  // Ends the text even if the formatter filled the whole buffer. On a negative result the notice
  // goes out first, followed by what the buffer holds.
  text[sizeof text - 1] = '\0';
  if (n < 0) appendText(kTooLong);
  appendText(text);
}

void tTrace::writeBool(bool value) { appendText(value ? "true(1)" : "false(0)"); }

void tTrace::writeChar(char value) { putCharacter(value); }

void tTrace::writeInteger(i64 value) {
  char digits[32];
  // Negating as unsigned keeps the smallest i64 correct, whose magnitude does not fit a signed
  // value.
  u64 magnitude = value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
  if (value < 0) putCharacter('-');
  unsignedToText(magnitude, 10, digits, sizeof digits);
  appendText(digits);
}

void tTrace::writeUnsigned(u64 value, u32 radix) {
  char digits[80];
  unsignedToTextWithPrefix(value, radix, digits, sizeof digits);
  appendText(digits);
}

void tTrace::writePointer(const void* pointer) {
  writeUnsigned(reinterpret_cast<uptr>(pointer), 16);
}

void tTrace::writeWide(const wchar_t* text, u32 count) {
  appendText("L\"");
  // Each wide character is narrowed to one char, so those outside that range do not come out as
  // themselves.
  for (u32 i = 0; i < count; ++i) putCharacter(static_cast<char>(text[i]));
  putCharacter('"');
}

void tTrace::writeStatus(const tStatus& status) {
  char text[kMaxFormatted];
  status.print(text, sizeof text);
  appendText(text);
}

void tTrace::writeTraceable(iTraceable& object) { object.trace(*this); }

void tTrace::hexDump(const void* address, u32 count, u32 groupSize) {
  if (count == 0) return;
  if (groupSize == 0) groupSize = 1;
  const u8* bytes = static_cast<const u8*>(address);
  // Limiting the group to count and to 16 keeps it between 1 and 16, so the division below yields
  // at least one group. A group size of 3 gives 5 groups and a stride of 15.
  u32 group = groupSize;
  if (group > count) group = count;
  if (group > 16) group = 16;
  const u32 groups = 16 / group;
  // A line holds whole groups, so a group size that does not divide 16 skips no byte.
  const u32 stride = groups * group;
  char digits[24];
  for (u32 offset = 0; offset < count; offset += stride) {
    // Prints the low 32 bits of the address as eight digits.
    unsignedToTextFixed(static_cast<u32>(reinterpret_cast<uptr>(bytes + offset)), 16, 8, digits,
                        sizeof digits);
    appendText(digits);
    appendText(": ");
    for (u32 k = 0; k < groups; ++k) {
      u32 start = offset + k * group;
      // Complete groups of 2 or 4 print as one little-endian value, so bytes 34 12 show as 1234.
      // Other sizes, and a group cut off by the end, print byte by byte in memory order. With 10
      // bytes in groups of 4, the third group shows two bytes and "XXXX", the fourth only "XX"
      // pairs.
      if ((group == 4 || group == 2) && start + group <= count) {
        u64 value = group == 4 ? readLE32(bytes + start)
                               : static_cast<u64>(bytes[start] | bytes[start + 1] << 8);
        unsignedToTextFixed(value, 16, group * 2, digits, sizeof digits);
        appendText(digits);
      } else {
        for (u32 b = 0; b < group; ++b) {
          if (start + b < count) {
            unsignedToTextFixed(bytes[start + b], 16, 2, digits, sizeof digits);
            appendText(digits);
          } else {
            appendText("XX");
          }
        }
      }
      putCharacter(' ');
    }
    appendText(": ");
    u32 end = offset + stride < count ? offset + stride : count;
    for (u32 i = offset; i < end; ++i) {
      putCharacter(bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.');
    }
    putCharacter('\n');
  }
}

iTraceDestination* tTrace::switchDestination(iTraceDestination* destination) {
  lockLine();
  // The newline at the end flushes the announcement, so it reaches the old destination before
  // destination_ changes.
  appendText("Switching trace destination to ");
  appendText(destination->getName());
  appendText("\n");
  unlockLine();
  iTraceDestination* old = destination_;
  // Activation comes first: if it fails, the old destination stays active and in use. The return
  // value is the old destination either way, so it does not tell whether the switch took place.
  if (destination != old && destination->activate()) {
    destination_ = destination;
    old->deactivate();
  }
  return old;
}

// Keeps the pointers, not copies, so the texts and the status must outlive the scope object. Each
// of the two lines takes and releases the lock by itself; nothing is held while the scope runs.
tTraceScope::tTraceScope(const char* component, u32 version, u32 line, const char* file, u32 level,
                         const char* message, const void* object, const tStatus* status)
    : component_(component),
      version_(version),
      line_(line),
      file_(file),
      level_(level),
      message_(message),
      status_(status) {
  tTrace& trace = tTrace::singleton();
  trace.beginLine(component, version, line, file, level, kScopeOpen);
  if (message != nullptr) {
    trace.writeText(message);
    trace.writeText("; ");
  }
  if (object != nullptr) {
    trace.writeText("this=");
    trace.writePointer(object);
    trace.writeText("; ");
  }
  if (status != nullptr) {
    trace.writeText("tStatus code=");
    trace.writeInteger(status->getCode());
    trace.writeText(" ");
  }
  trace.writeText("{");
  trace.endLine();
}

tTraceScope::~tTraceScope() {
  tTrace& trace = tTrace::singleton();
  trace.beginLine(component_, version_, line_, file_, level_, kScopeClose);
  trace.writeText("} ");
  if (status_ != nullptr) {
    trace.writeText("tStatus code=");
    // Read at exit, so the closing line shows the code the scope's work left behind, next to the
    // entry code on the opening line.
    trace.writeInteger(status_->getCode());
    trace.writeText("; ");
  }
  if (message_ != nullptr) trace.writeText(message_);
  trace.endLine();
}

void ReportAssertion(const char* kind, const char* component, u32 version, u32 line,
                     const char* file, const char* message) {
  tTrace& trace = tTrace::singleton();
  trace.beginLine(component, version, line, file, 105, kScopePlain);
  if (compareTexts(kind, "default") == 0) {
    trace.writeText("ASSERTION FAILED: ");
  } else if (compareTexts(kind, "warning") == 0) {
    trace.writeText("ASSERTION WARNING: ");
  } else {
    trace.writeText("ASSERTION FAILED (");
    trace.writeText(kind);
    trace.writeText("): ");
  }
  trace.writeText(message != nullptr ? message : "");
  trace.endLine();
}

void debugBreak(const char* kind) {
  if (compareTexts(kind, "warning") == 0) return;
  fatalStop(nullptr, "TESSA debug break");
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

// tTrace: the framework's trace facility. It assembles text into lines, puts a configurable prefix
// in front of each, and hands finished text to the current destination.
//
// Line assembly: appended characters collect in a 253-character buffer. The buffer goes to the
// destination when it fills, and at the end of any append that contained a "\n"; so a line built by
// beginLine, appends and endLine arrives as one text ending in "\n", and longer text arrives in
// chunks of 253. Nothing is appended while the trace is disabled.
//
// Concurrency: without the thread-safe flag lines of concurrent callers can mix. With it, each line
// from beginLine to endLine holds a layer mutex, so lines may only be written where sleeping is
// allowed.
#pragma once

#include "vqembcanzynqk/vqtessa/iTraceDestination.h"
#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using nVQTESSAS100::tStatus;

enum tTraceFlag : u32 {
  kTraceEnabled,
  kTraceShowComponent,
  kTraceShowVersion,
  kTraceShowLine,
  kTraceShowFile,
  kTraceFullPath,
  kTraceShowTime,
  kTraceShowLevel,
  kTraceShowThread,
  kTraceThreadSafe,
  kTraceIndent,
  kTraceFixedWidth,
  kTraceFlagCount,
};

enum tScopeKind : u32 { kScopePlain = 0, kScopeOpen = 1, kScopeClose = 2 };

// Packs a version the way the prefix prints it: major.minor.update, phase letter (d a b f), build.
constexpr u32 packVersion(u32 major, u32 minor, u32 update, u32 phase, u32 build) {
  return major << 24 | (minor & 0xF) << 20 | (update & 0xF) << 16 | (phase & 3) << 14 |
         (build & 0x3FFF);
}

class tTrace {
 public:
  static constexpr u32 kLineCapacity = 253;
  static constexpr u32 kMaxFormatted = 256;

  explicit tTrace(iTraceDestination* destination);
  ~tTrace();

  // Valid between the static start-up and the tear-down.
  static tTrace& singleton();

  void enable(tTraceFlag flag);
  // Thread-safe creates the mutex: -52000 in `status` (and the flag stays off) when it cannot.
  void enable(tTraceFlag flag, tStatus& status);
  void disable(tTraceFlag flag);
  bool isEnabled(tTraceFlag flag) const { return flags_[flag]; }
  u32 getPrefixWidth() const { return prefixWidth_; }
  void setPrefixWidth(u32 width) { prefixWidth_ = width; }
  i32 getScopeDepth() const { return scopeDepth_; }
  iTraceDestination* getDestination() const { return destination_; }

  void beginLine(const char* component, u32 version, u32 line, const char* file, u32 level,
                 tScopeKind scope);
  void writeText(const char* text);
  // Appends at most limit - counter characters and adds the number appended to `counter`.
  void writeText(const char* text, u32 limit, u32& counter);
  void writeBytes(const char* bytes, u32 count, u32 limit, u32& counter);
  void endLine();

  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void writeBool(bool value);
  void writeChar(char value);
  void writeInteger(i64 value);
  void writeUnsigned(u64 value, u32 radix);
  void writePointer(const void* pointer);
  void writeWide(const wchar_t* text, u32 count);
  void writeStatus(const tStatus& status);
  void writeTraceable(iTraceable& object);
  // 16 bytes a line in groups of g = min(16, count, groupSize) bytes; nothing for a count of 0, and
  // a group size of 0 counts as 1.
  void hexDump(const void* address, u32 count, u32 groupSize);
  // Announces the switch on the old destination; a different destination that activates takes over
  // and the old one is deactivated. Returns the old destination.
  iTraceDestination* switchDestination(iTraceDestination* destination);

 private:
  void append(const char* text, u32 count);
  void appendText(const char* text);
  void putCharacter(char c);
  void flushLine();
  void lockLine();
  void unlockLine();

  iTraceDestination* destination_;
  bool flags_[kTraceFlagCount];
  u32 prefixWidth_;
  i32 scopeDepth_;
  nVQHOSK_tMutex mutex_;
  char line_[kLineCapacity + 1];
  char* writePosition_;
};

// Traces entry to a scope when built and the exit when it ends.
class tTraceScope {
 public:
  tTraceScope(const char* component, u32 version, u32 line, const char* file, u32 level,
              const char* message, const void* object, const tStatus* status);
  ~tTraceScope();

 private:
  const char* component_;
  u32 version_;
  u32 line_;
  const char* file_;
  u32 level_;
  const char* message_;
  const tStatus* status_;
};

// One assertion line on the trace: "ASSERTION FAILED: " (kind "default"), "ASSERTION WARNING: "
// (kind "warning") or "ASSERTION FAILED (<kind>): ", then the message.
void ReportAssertion(const char* kind, const char* component, u32 version, u32 line,
                     const char* file, const char* message);
// Nothing for the kind "warning"; any other kind is a fatal stop.
void debugBreak(const char* kind);

// Start-up list entry: places the singleton on the console destination and registers its destructor.
void initializeTraceSingleton();

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

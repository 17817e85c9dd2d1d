// qyTracer: the process-wide trace facility of the migration tool's code.
//
// Code traces a line when a bit of qyTracer::gs_traceMask is set (0x10 function entry, 0x20 detail,
// 0x02 errors), for example:
//   if (qyTracer::gs_traceMask & 0x10) qyTracer::Trace(' ', "SaveDatabase()", true);
// Until Initialize is called every trace returns without output; the tool itself never initialises
// it. An initialised tracer writes each line, and with context a second line with the thread and the
// time, to the sinks chosen by its flags: 1 a log file in the given directory, 2 standard output,
// 4 standard error. The log file is opened for appending on the first line and given up for good
// when the free space of its file system falls below the minimum.
//
// Lines from all threads are serialised by a named lock keyed by the log file's name, which also
// serialises other processes tracing into the same file. Shutdown returns the tracer to its
// uninitialised state; the next Initialize counts as a first call again. Tracing never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Corelot {

// An object that can describe itself as narrow text.
class IStringObjectA {
 public:
  virtual ~IStringObjectA() = default;
  // Writes at most size - 1 characters of the text and a NUL (nothing when size is 0).
  virtual void ToString(char* buffer, size_t size) const = 0;
};

}  // namespace Corelot

// A trace record for a function (category and name); the static members are the facility.
class qyTracer : public Corelot::IStringObjectA {
 public:
  // Sink flags.
  static constexpr int32_t kSinkLogFile = 1;
  static constexpr int32_t kSinkStdout = 2;
  static constexpr int32_t kSinkStderr = 4;
  // The longest log directory and log file path kept; with a longer one there is no log file.
  static constexpr size_t kMaxPathLength = 255;
  static constexpr const char* kLowSpaceNotice =
      "** Available disk space is below the desired threshold. Aborting tracing. **";

  // Which kinds of trace are wanted; exported by the program for tools that set it from outside.
  static uint32_t gs_traceMask;

  // Sets the mask, the sink flags and the minimum free space (bytes, 0 = no check) on every call.
  // The first call (since the start or the last Shutdown) creates the trace lock and, when sink 1 is
  // set and a directory is given, names the log file "<directory>/YYYYMMDD_HHMMSS-qyTracer-<pid as 8
  // hex digits>.log"; a directory ending in '/' or '\\' gets no further '/'. When the directory (with
  // its '/') or the file's path is longer than kMaxPathLength, no log file is named: lines go only
  // to the other sinks.
  static void Initialize(uint32_t mask, int32_t sinkFlags, const wchar_t* logDirectory,
                         int32_t minimumFreeSpace);
  // Closes the log file and deletes the trace lock.
  static void Shutdown();
  static bool IsInitialized() noexcept;

  // Writes "<category> <text>" (cut to 2047 characters) and, with context, the line
  // "  Thread = 0x<id>, Time = <YYYYMMDD HHMMSS.mmm>". Nothing when not initialised.
  static void Trace(char category, const char* text, bool withContext) noexcept;
  // Traces a record's text (up to 1023 characters) with its category and context.
  static void TraceObject(const qyTracer& record) noexcept;
  // Writes one line to every chosen sink (see the class comment for the log file's rules).
  static void WriteLine(const char* line) noexcept;

  // EnsureStarted calls the callback (with its context) once while the tracer is not initialised,
  // so that a component can initialise it on first use; it returns the mask.
  using StartCallback = void (*)(void* context);
  static void SetStartCallback(StartCallback callback, void* context = nullptr) noexcept;
  static uint32_t EnsureStarted();

  // The current log file path (empty when there is none); for tests and diagnostics.
  static std::string LogFilePath();

  qyTracer(char category, const char* function) : category_(category), function_(function) {}
  char Category() const noexcept { return category_; }
  const char* Function() const noexcept { return function_ != nullptr ? function_ : ""; }

 private:
  char category_;
  const char* function_;
};

// A call without arguments: "Func: <name>".
class qyTracer0 : public qyTracer {
 public:
  using qyTracer::qyTracer;
  void ToString(char* buffer, size_t size) const override;
};

// A call with arguments: "Func: <name> Args: <arg>, <arg>...", each argument written by its own
// entry.
class qyTracerX : public qyTracer {
 public:
  using qyTracer::qyTracer;
  qyTracerX& Argument(const char* text);
  qyTracerX& Argument(int64_t value);
  void ToString(char* buffer, size_t size) const override;

 private:
  std::vector<std::string> arguments_;
};

/*
 * Writes trace lines to a log file, standard error and standard output as the sink flags say.
 * Initialize sets up the process-wide state, Trace and TraceObject format a record and hand it to
 * WriteLineLocked, and Shutdown closes the file and removes the lock. EnsureStarted lets a
 * registered callback do the initialisation on first use. Locks are taken in the order startLock,
 * lifecycle, named mutex; the record classes at the end turn a function name and its arguments
 * into the text of a line.
 */
#include "migration/qyTracer.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "vq/zel/osdep/AbsTime.h"
#include "vq/zel/osdep/AbsTimeToString.h"
#include "vq/zel/osdep/NamedMutex.h"
#include "vq/zel/osdep/ThreadId.h"
#include "vq/zel/osdep/pathText.h"

__attribute__((visibility("default"))) uint32_t qyTracer::gs_traceMask = 0;

namespace {

using vq::zel::NarrowString;
using vq::zel::WideString;
namespace osdep = vq::zel::osdep;

// The tracer's state. lifecycle guards Initialize, Shutdown and every write, so a lock or a file is
// never deleted under a writer; traceLock doubles as the "initialised" mark, read without the lock by
// EnsureStarted.
struct TracerState {
  std::mutex lifecycle;
  std::atomic<osdep::NamedMutex*> traceLock{nullptr};
  int32_t sinkFlags = 0;
  int32_t minimumFreeSpace = 0;
  std::string logDirectory;
  std::string logFilePath;
  FILE* logFile = nullptr;
  // Set when space runs out; it stops the log file but not the other sinks, until Shutdown or a
  // fresh Initialize clears it.
  bool aborted = false;

  // Separate from lifecycle because the start callback runs under it and may call Initialize,
  // which takes lifecycle. The callback must not call SetStartCallback, which would lock this
  // mutex again.
  std::mutex startLock;
  qyTracer::StartCallback startCallback = nullptr;
  void* startContext = nullptr;
};

TracerState& State() {
  static TracerState* state = new TracerState;  // outlives every static that may still trace
  return *state;
}

// Free bytes of the log directory's file system; a failed query or a count beyond INT32_MAX
// counts as enough.
bool EnoughSpace(const TracerState& s) {
  if (s.minimumFreeSpace == 0) return true;
  struct statvfs fs;
  if (statvfs(s.logDirectory.c_str(), &fs) != 0) return true;
  const unsigned long long bytes =
      static_cast<unsigned long long>(fs.f_frsize) * static_cast<unsigned long long>(fs.f_bfree);
  // Dividing back detects a product that wrapped; such a count is far above any limit that can be
  // set.
  if (fs.f_bfree != 0 && bytes / fs.f_bfree != fs.f_frsize) return true;
  if (bytes > static_cast<unsigned long long>(INT32_MAX)) return true;
  // For example, 4096 * 100 = 409600 free bytes is not enough for a minimum of 500000.
  return static_cast<int64_t>(bytes) >= s.minimumFreeSpace;
}

// Writes to the sinks; the caller holds the lifecycle lock.
void WriteLineLocked(TracerState& s, const char* line) {
  const char* text = line;
  if ((s.sinkFlags & qyTracer::kSinkLogFile) != 0 && !s.aborted && !s.logFilePath.empty()) {
    // The file is opened at the first line, for appending and with close-on-exec. With too little
    // space at this point no file is opened and no notice is written.
    if (s.logFile == nullptr) {
      if (EnoughSpace(s)) {
        s.logFile = std::fopen(s.logFilePath.c_str(), "ae");
      } else {
        s.aborted = true;
      }
    }
    if (s.logFile != nullptr) {
      // Checked before each line while the file is open. The line that meets low space is replaced
      // by the notice, on the other sinks too, and the file is closed after it.
      if (s.minimumFreeSpace != 0 && !EnoughSpace(s)) {
        s.aborted = true;
        text = qyTracer::kLowSpaceNotice;
      }
      std::fputs(text, s.logFile);
      std::fputc('\n', s.logFile);
      std::fflush(s.logFile);
      if (s.aborted) {
        std::fclose(s.logFile);
        s.logFile = nullptr;
      }
    }
  }
  if ((s.sinkFlags & qyTracer::kSinkStderr) != 0) std::fprintf(stderr, "%s\n", text);
  if ((s.sinkFlags & qyTracer::kSinkStdout) != 0) {
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
  }
}

NarrowString LocalTimeText(const wchar_t* date, const wchar_t* time, uint32_t digits) {
  return NarrowString(
      osdep::AbsTimeToString(osdep::AbsTime::CurrentTime(), date, time, digits, 1));
}

}  // namespace

void qyTracer::Initialize(uint32_t mask, int32_t sinkFlags, const wchar_t* logDirectory,
                          int32_t minimumFreeSpace) {
  TracerState& s = State();
  std::lock_guard<std::mutex> lock(s.lifecycle);
  gs_traceMask = mask;
  s.sinkFlags = sinkFlags;
  s.minimumFreeSpace = minimumFreeSpace;
  // A repeated call has changed the mask, sinks and space limit above, but keeps the lock,
  // directory and file of the first.
  if (s.traceLock.load() != nullptr) return;

  NarrowString stamp = LocalTimeText(L"%Y%m%d", L"%H%M%S", 0);
  // The date fills positions 0 to 7, so this replaces the character that follows it.
  if (stamp.Length() > 8) stamp[8] = '_';
  char fileName[128];
  // The process id is added in hexadecimal, so 4660 appears as 00001234; the same name serves for
  // the named mutex.
  std::snprintf(fileName, sizeof fileName, "%s-qyTracer-%08lX.log", stamp.Data(),
                static_cast<unsigned long>(getpid()));
  std::unique_ptr<osdep::NamedMutex> traceLock(new osdep::NamedMutex(WideString(fileName)));

  if ((sinkFlags & kSinkLogFile) != 0 && s.logFilePath.empty() && logDirectory != nullptr) {
    std::string directory;
    try {
      const NarrowString narrow = osdep::ToNarrowPath(logDirectory);
      directory.assign(narrow.Data(), narrow.Length());
    } catch (const std::exception&) {
      directory.clear();  // a directory the locale cannot name gets no log file
    }
    if (!directory.empty()) {
      if (directory.back() != '/' && directory.back() != '\\') directory += '/';
      // A path cut to the limit would name another file, often a sibling of the directory's
      // parent: a directory or file path too long to keep gets no log file at all.
      const std::string path = directory + fileName;
      if (directory.size() <= kMaxPathLength && path.size() <= kMaxPathLength) {
        s.logDirectory = directory;
        s.logFilePath = path;
      }
    }
  }
  s.aborted = false;
  // Stored last, since a non-null pointer tells lock-free readers that the setup is complete.
  s.traceLock.store(traceLock.release());
}

void qyTracer::Shutdown() {
  TracerState& s = State();
  std::lock_guard<std::mutex> lock(s.lifecycle);
  if (s.logFile != nullptr) std::fclose(s.logFile);
  s.logFile = nullptr;
  s.logDirectory.clear();
  s.logFilePath.clear();
  s.aborted = false;
  delete s.traceLock.exchange(nullptr);
}

bool qyTracer::IsInitialized() noexcept { return State().traceLock.load() != nullptr; }

std::string qyTracer::LogFilePath() {
  TracerState& s = State();
  std::lock_guard<std::mutex> lock(s.lifecycle);
  return s.logFilePath;
}

void qyTracer::Trace(char category, const char* text, bool withContext) noexcept {
  TracerState& s = State();
  try {
    std::lock_guard<std::mutex> lock(s.lifecycle);
    osdep::NamedMutex* traceLock = s.traceLock.load();
    if (traceLock == nullptr) return;
    traceLock->Lock();
    try {
      char line[2048];
      std::snprintf(line, sizeof line, "%c %s", category, text != nullptr ? text : "");
      WriteLineLocked(s, line);
      // Written under the same locks, so no other thread's line gets between the text and its
      // context.
      if (withContext) {
        const NarrowString thread = osdep::ThreadIdToString(osdep::CurrentThreadId());
        const NarrowString time = LocalTimeText(L"%Y%m%d", L"%H%M%S", 3);
        std::snprintf(line, sizeof line, "  Thread = 0x%s, Time = %s", thread.Data(), time.Data());
        WriteLineLocked(s, line);
      }
    } catch (...) {
      traceLock->Unlock();
      throw;
    }
    traceLock->Unlock();
  } catch (...) {
    // Tracing never breaks its caller.
  }
}

void qyTracer::TraceObject(const qyTracer& record) noexcept {
  char text[1024];
  text[0] = '\0';
  try {
    record.ToString(text, sizeof text);
  } catch (...) {
    return;
  }
  Trace(record.Category(), text, true);
}

// Does not test traceLock, so after Shutdown standard error and standard output still receive
// lines according to the last flags.
void qyTracer::WriteLine(const char* line) noexcept {
  TracerState& s = State();
  try {
    std::lock_guard<std::mutex> lock(s.lifecycle);
    WriteLineLocked(s, line != nullptr ? line : "");
  } catch (...) {
  }
}

void qyTracer::SetStartCallback(StartCallback callback, void* context) noexcept {
  TracerState& s = State();
  std::lock_guard<std::mutex> lock(s.startLock);
  s.startCallback = callback;
  s.startContext = context;
}

uint32_t qyTracer::EnsureStarted() {
  TracerState& s = State();
  if (s.traceLock.load() == nullptr) {
    std::lock_guard<std::mutex> lock(s.startLock);
    // Tested again because another thread may have run the callback while this one waited. If the
    // callback does not initialise the tracer, the next call runs it again.
    if (s.traceLock.load() == nullptr && s.startCallback != nullptr) {
      s.startCallback(s.startContext);
    }
  }
  return gs_traceMask;
}

namespace {

void CopyText(const std::string& text, char* buffer, size_t size) {
  // With size 0 there is no room for the terminator, and size - 1 would wrap. With size 5, "Func:
  // Open" becomes "Func".
  if (size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

void qyTracer0::ToString(char* buffer, size_t size) const {
  CopyText(std::string("Func: ") + Function(), buffer, size);
}

qyTracerX& qyTracerX::Argument(const char* text) {
  arguments_.emplace_back(text != nullptr ? text : "(null)");
  return *this;
}

qyTracerX& qyTracerX::Argument(int64_t value) {
  arguments_.push_back(std::to_string(value));
  return *this;
}

void qyTracerX::ToString(char* buffer, size_t size) const {
  std::string text = std::string("Func: ") + Function() + " Args: ";
  // Function "Open" with arguments "a" and 7 gives "Func: Open Args: a, 7".
  for (size_t i = 0; i < arguments_.size(); ++i) {
    if (i != 0) text += ", ";
    text += arguments_[i];
  }
  CopyText(text, buffer, size);
}

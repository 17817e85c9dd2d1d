// Test controls of the Windows-API stand-in's kernel part (winapi_base.h and its siblings).
//
// Tests make chosen calls fail with an error of their choice, set the system clock that
// GetSystemTimeAsFileTime reads, add system message texts, attach a simulated debugger, and read
// what the stand-in holds: live task and local memory blocks, named kernel objects with their open
// handles and recorded security, and the exceptions raised for the debugger. Everything here is
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winapi_base.h"

namespace winapi_sim {

// Calls whose failure tests can inject.
enum class Call {
  kCreateEvent,  // also CreateSemaphoreW and CreateMutexW
  kBeginThread,  // _beginthreadex and _beginthread
  kResumeThread,
  kTaskMemory,  // CoTaskMemAlloc and CoTaskMemRealloc (null, no last error), LocalAlloc
  kMultiByteToWideChar,
  kWideCharToMultiByte,
  kCompareString,  // A and W
  kFormatMessage,
  kConvertSecurityDescriptor,
  kCount
};

// The next `count` calls of that kind fail with `error` as the last error (and as what the call
// returns for failure), after the first `skip` of them succeed.
void FailCalls(Call call, uint32_t count, DWORD error, uint32_t skip = 0);

// GetSystemTimeAsFileTime returns this fixed value (100-ns ticks since 1601-01-01 UTC) until
// UseRealSystemTime.
void SetSystemTime(uint64_t fileTimeTicks);
void UseRealSystemTime();
// FILETIME ticks of a Unix time.
constexpr uint64_t kFileTimeTicksAtUnixEpoch = 116444736000000000ull;

// Adds or replaces the system text of a message number.
void SetSystemMessage(DWORD messageId, const std::string& text);

// Attaches or detaches the simulated debugger (IsDebuggerPresent).
void SetDebuggerPresent(bool present);
struct RaisedException {
  DWORD code = 0;
  DWORD flags = 0;
  std::vector<ULONG_PTR> arguments;
  DWORD threadId = 0;
};
// Exceptions the debugger received, oldest first.
std::vector<RaisedException> RaisedExceptions();

// Blocks of CoTaskMemAlloc / LocalAlloc not yet freed.
int64_t LiveTaskMemoryBlocks();
int64_t LiveLocalBlocks();

// What a security descriptor records (winapi_security.h).
struct SecurityDescription {
  bool valid = false;  // false: not a descriptor of this stand-in, or none at all
  bool selfRelative = false;
  bool daclPresent = false;
  bool daclNull = false;
  std::string daclText;  // the string form's text of the list, when made from one
  bool saclPresent = false;
  bool saclNull = false;
  std::string saclText;
};
SecurityDescription DescribeSecurityDescriptor(const void* descriptor);

struct NamedObject {
  std::u16string name;
  std::string kind;              // "event", "semaphore" or "mutex"
  uint32_t handles = 0;          // open handles
  SecurityDescription security;  // of the attributes it was created with
};
// The named kernel objects that exist, in no particular order.
std::vector<NamedObject> NamedObjects();
// Open kernel-object handles of any kind.
uint32_t OpenHandles();

// Every ReleaseMutex call, oldest first: the handle, the calling thread, the result and the last
// error it set (0 on success). The newest kMaxRecordedReleases are kept.
struct MutexRelease {
  HANDLE handle = nullptr;
  DWORD threadId = 0;
  BOOL result = FALSE;
  DWORD error = 0;
};
constexpr size_t kMaxRecordedReleases = 65536;
std::vector<MutexRelease> MutexReleases();
void ClearMutexReleases();

// Clears injected failures, the clock setting, added messages, the debugger and its records.
void ResetKernel();

}  // namespace winapi_sim

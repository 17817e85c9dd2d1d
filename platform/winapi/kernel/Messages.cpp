// FormatMessageA over a table of system texts, and the simulated debugger of the Windows-API
// stand-in.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "kernel/Internal.h"
#include "winapi_memory.h"
#include "winapi_messages.h"
#include "winapi_sync.h"
#include "winapi_threads.h"

namespace {

// Looks up message texts by number and copies them out, and keeps a record of exceptions raised
// while a debugger is said to be attached. FormatMessageA asks FindText, which prefers texts added
// with SetSystemMessage to the built-in table, then writes to the caller's buffer or to a block
// from LocalAlloc. RaiseException either adds to the record or ends the process, depending on what
// SetDebuggerPresent last stored. One mutex guards the added texts, the debugger flag and the
// record.
struct SystemText {
  DWORD id;
  const char* text;
};

// Texts of the errors the stand-in itself reports, and a few common ones.
constexpr SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {WAIT_TIMEOUT, "The wait operation timed out.\r\n"},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller.\r\n"},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore.\r\n"},
    {ERROR_INVALID_FLAGS, "Invalid flags.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
};

// Guards gAdded, gDebuggerPresent and gRaised. The built-in table is constant and would not need
// it.
std::mutex gLock;
std::map<DWORD, std::string>* gAdded = new std::map<DWORD, std::string>;  // never destroyed
bool gDebuggerPresent = false;
// Left on the heap for the life of the process, like gAdded, so a thread still running at exit
// does not meet a destroyed vector.
std::vector<winapi_sim::RaisedException>* gRaised = new std::vector<winapi_sim::RaisedException>;

// Copies the text out instead of returning a pointer, because an added text may be replaced or
// cleared as soon as the lock is released.
bool FindText(DWORD id, std::string& text) {
  std::lock_guard<std::mutex> hold(gLock);
  // Added texts are searched first, so a test can override a built-in text under the same number.
  auto added = gAdded->find(id);
  if (added != gAdded->end()) {
    text = added->second;
    return true;
  }
  for (const SystemText& t : kSystemTexts) {
    if (t.id == id) {
      text = t.text;
      return true;
    }
  }
  return false;
}

// Returns 0 because that is how FormatMessageA reports failure: a length of nothing written.
DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

extern "C" {

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                            va_list*) {
  if (winapi_kernel::FailInjected(winapi_sim::Call::kFormatMessage)) return 0;
  // Only system messages are served. A null buffer is refused in both modes, since with
  // FORMAT_MESSAGE_ALLOCATE_BUFFER it is the place where the new pointer is stored.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
      (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) != 0 ||
      buffer == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::string text;
  if (!FindText(messageId, text)) return Fail(ERROR_MR_MID_NOT_FOUND);
  char* out;
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    // In this mode size is not looked at. The caller owns the block and releases it with
    // LocalFree, and it counts as a live local block until then.
    out = static_cast<char*>(LocalAlloc(LMEM_FIXED, text.size() + 1));
    // LocalAlloc has already dealt with the last error, so Fail is not used here.
    if (out == nullptr) return 0;
    *reinterpret_cast<LPSTR*>(buffer) = out;
  } else {
    // The terminating NUL must fit too: a text of 13 characters needs 14 bytes, so a buffer of 8
    // fails and nothing is written to it.
    if (text.size() + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    out = buffer;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  // The length leaves out the NUL: "Access is denied." with its line break gives 19, though 20
  // bytes were copied.
  return static_cast<DWORD>(text.size());
}

BOOL WINAPI IsDebuggerPresent(void) {
  std::lock_guard<std::mutex> hold(gLock);
  return gDebuggerPresent ? TRUE : FALSE;
}

void WINAPI RaiseException(DWORD code, DWORD flags, DWORD argumentCount,
                           const ULONG_PTR* arguments) {
  winapi_sim::RaisedException e;
  e.code = code;
  e.flags = flags;
  // With null arguments the count is ignored and the record keeps an empty list.
  if (arguments != nullptr) e.arguments.assign(arguments, arguments + argumentCount);
  e.threadId = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(gLock);
  // The flag is read under the same lock as the push below, so the debugger cannot be detached
  // between the two.
  if (!gDebuggerPresent) {
    std::fprintf(stderr, "Unhandled exception 0x%08X raised with no debugger attached\n",
                 static_cast<unsigned>(code));
    std::abort();
  }
  // With a debugger attached the call simply returns, and the caller runs on after it.
  gRaised->push_back(std::move(e));
}

}  // extern "C"

namespace winapi_kernel {

void ResetMessages() {
  std::lock_guard<std::mutex> hold(gLock);
  // Only added texts go; a built-in text that one of them hid is found again.
  gAdded->clear();
}

void ResetDebugger() {
  std::lock_guard<std::mutex> hold(gLock);
  gDebuggerPresent = false;
  gRaised->clear();
}

}  // namespace winapi_kernel

namespace winapi_sim {

void SetSystemMessage(DWORD messageId, const std::string& text) {
  std::lock_guard<std::mutex> hold(gLock);
  (*gAdded)[messageId] = text;
}

void SetDebuggerPresent(bool present) {
  std::lock_guard<std::mutex> hold(gLock);
  gDebuggerPresent = present;
}

// Returns a copy, so the caller can read it while other threads go on raising exceptions.
std::vector<RaisedException> RaisedExceptions() {
  std::lock_guard<std::mutex> hold(gLock);
  return *gRaised;
}

}  // namespace winapi_sim

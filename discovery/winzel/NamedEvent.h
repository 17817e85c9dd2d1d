// NamedEvent: an event object by name, and waits on several of them.
//
// The event is created, or opened when the name is taken, with CreateEventW under the name that
// GlobalObjectName gives and with the security descriptor that LowIntegritySecurityDescriptor
// builds; a second NamedEvent of the same name is the same event (its own flags and initial state
// are then ignored). Named objects are private to the process in this build: the registry of names
// is in-process and an event is freed when its last handle closes, so the global name and the
// permissive descriptor grant nothing to other processes.
//
// Failures throw WinError ("osdep/NamedEvent": creation line 45, IsSignalled line 68, Wait line
// 99). Set, Reset and Close ignore what the system answers.
#pragma once

#include <cstdint>

#include "discovery/winzel/WinStrings.h"
#include "winapi_sync.h"

namespace vq {
namespace zel {
namespace osdep {

class NamedEvent {
 public:
  NamedEvent(const zel::win::WideString& name, bool manualReset, bool initialState);
  // Closes the handle unless Close did.
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  void Set();
  void Reset();
  // Closes the handle; later calls see no event (waits then fail).
  void Close();
  // Whether the event is signalled now (a wait with time-out 0, which takes an auto-reset event).
  bool IsSignalled();
  // Waits without time-out.
  void Wait();

  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_;
};

// "Global\" followed by the name.
zel::win::WideString GlobalObjectName(const zel::win::WideString& name);

// The size of the buffer LowIntegritySecurityDescriptor is given.
constexpr uint32_t kSecurityDescriptorBytes = 4096;

// Builds in buffer a self-relative security descriptor with a null DACL and, when the string
// descriptor "S:(ML;;NW;;;LW)" converts, its SACL (a low-integrity mandatory label, no write up);
// without that conversion the descriptor has the null DACL only. False when the descriptor does
// not fit the buffer.
bool LowIntegritySecurityDescriptor(void* buffer, uint32_t size);

// Waits for up to MAXIMUM_WAIT_OBJECTS events: for all of them when waitAll is set, else for any;
// milliseconds -1 waits without time-out. Returns -1 on time-out, 0 when all were waited for,
// otherwise the index of the signalled event. A failed wait, and more events than the system takes,
// throw WinError ("osdep/NamedEvent", line 130): a failure is never returned as -1, which a caller
// would take for a time-out and wait again.
int32_t WaitForEvents(uint32_t count, NamedEvent* const* events, bool waitAll,
                      int32_t milliseconds);

}  // namespace osdep
}  // namespace zel
}  // namespace vq

/*
 * Wraps a Windows event handle from creation to close and waits on one or several such events. The
 * constructor either obtains a handle or throws, and Close or the destructor gives it up. Wait
 * failures are thrown as WinError, so callers can tell them from a time-out.
 */
#include "discovery/winzel/NamedEvent.h"

#include "discovery/winzel/WinError.h"
#include "discovery/winzel/WinThrowSites.h"

namespace vq {
namespace zel {
namespace osdep {

using exception::Throw;
namespace sites = zel::win::sites;

NamedEvent::NamedEvent(const zel::win::WideString& name, bool manualReset,
                       bool initialState) {
  // Lives on the stack because the system needs the descriptor only during the CreateEventW call.
  alignas(8) unsigned char descriptor[kSecurityDescriptorBytes];
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  // When building fails the pointer stays null, and the event gets the default security.
  if (LowIntegritySecurityDescriptor(descriptor, sizeof descriptor)) {
    attributes.lpSecurityDescriptor = descriptor;
  }
  const zel::win::WideString fullName = GlobalObjectName(name);
  handle_ = CreateEventW(&attributes, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE,
                         fullName.Data());
  if (handle_ == nullptr) Throw<WinError>(sites::kNamedEventCreate);
}

NamedEvent::~NamedEvent() { Close(); }

void NamedEvent::Set() { SetEvent(handle_); }

void NamedEvent::Reset() { ResetEvent(handle_); }

void NamedEvent::Close() {
  if (handle_ != nullptr) CloseHandle(handle_);
  // Clearing the handle keeps the destructor from closing it a second time after an explicit
  // Close.
  handle_ = nullptr;
}

bool NamedEvent::IsSignalled() {
  const DWORD result = WaitForSingleObject(handle_, 0);
  if (result == WAIT_FAILED) Throw<WinError>(sites::kNamedEventIsSignalled);
  return result != WAIT_TIMEOUT;
}

void NamedEvent::Wait() {
  if (WaitForSingleObject(handle_, INFINITE) == WAIT_FAILED) {
    Throw<WinError>(sites::kNamedEventWait);
  }
}

zel::win::WideString GlobalObjectName(const zel::win::WideString& name) {
  return zel::win::WideString(u"Global\\") + name;
}

int32_t WaitForEvents(uint32_t count, NamedEvent* const* events, bool waitAll,
                      int32_t milliseconds) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  // Checked before the copy loop, which would otherwise write past the end of handles.
  if (count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    Throw<WinError>(sites::kWaitForEventsFailed);
  }
  // Only raw handles are copied, so the events must stay open until the wait returns.
  for (uint32_t i = 0; i < count; ++i) handles[i] = events[i]->Handle();
  // -1 is INFINITE as a DWORD.
  const DWORD result = WaitForMultipleObjects(count, handles, waitAll ? TRUE : FALSE,
                                              static_cast<DWORD>(milliseconds));
  // Failure and time-out are sorted out first, because their codes are not indexes.
  if (result == WAIT_FAILED) Throw<WinError>(sites::kWaitForEventsFailed);
  if (result == WAIT_TIMEOUT) return -1;
  if (waitAll) return 0;
  // With three events and only events[2] signalled, the result is WAIT_OBJECT_0 + 2 and 2 is
  // returned. If several are signalled, the lowest index wins.
  return static_cast<int32_t>(result - WAIT_OBJECT_0);
}

}  // namespace osdep
}  // namespace zel
}  // namespace vq

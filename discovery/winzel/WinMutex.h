// The in-process lock of the Windows build: MutexHandle over a critical section.
//
// A critical section is recursive for its owning thread; there is no priority inheritance on this
// platform. MutexHandle owns one heap-allocated CRITICAL_SECTION for its whole life. Only the
// thread that locked may unlock. It is BasicLockable (lock, unlock), so std::lock_guard holds it
// for a scope. Lives in vq::zel::osdep::win beside the Linux build's MutexHandle.
#pragma once

#include "winapi_sync.h"

namespace vq {
namespace zel {
namespace osdep {
namespace win {

class MutexHandle {
 public:
  MutexHandle();
  ~MutexHandle();
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;

  void Lock();
  void Unlock();
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace win
}  // namespace osdep
}  // namespace zel
}  // namespace vq

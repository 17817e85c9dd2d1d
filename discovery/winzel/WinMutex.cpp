/*
 * Ties a critical section's life to its owner: the section is deleted before its memory is freed,
 * so no thread may hold it at destruction.
 */
#include "discovery/winzel/WinMutex.h"

namespace vq {
namespace zel {
namespace osdep {
namespace win {

MutexHandle::MutexHandle() : section_(new CRITICAL_SECTION) { InitializeCriticalSection(section_); }

MutexHandle::~MutexHandle() {
  DeleteCriticalSection(section_);
  delete section_;
}

void MutexHandle::Lock() { EnterCriticalSection(section_); }

void MutexHandle::Unlock() { LeaveCriticalSection(section_); }

}  // namespace win
}  // namespace osdep
}  // namespace zel
}  // namespace vq

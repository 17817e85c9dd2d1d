// NamedMutex: a lock that excludes threads of this process and other processes at once, by name.
//
// Every process that opens a name uses the same lock file, GetSharedFilePath("mutex", name), and
// takes an exclusive flock on it; a process that dies releases its lock with its descriptors.
// Inside one process, all objects of a name share one RecursiveMutex from a process-wide registry,
// so threads exclude each other before they reach the file lock. Names that differ only in letter
// case share the in-process mutex but not the lock file.
//
// A name is one plain file name: empty text, ".", ".." and names holding '/' are refused, so no
// name reaches outside the lock directory. The lock file is opened without following a symbolic
// link and must be a regular file with a single link (CreateSharedUnixFile).
//
// Lock and TryLock nest within one thread, also through different objects of the same name; each
// needs its Unlock. The file lock is taken by the first lock of the name in the process and released
// by the last Unlock, through the descriptor that took it. Only the thread that holds the mutex can
// release it. An object must be unlocked when it is destroyed.
#pragma once

#include <cstdint>
#include "vq/zel/InterfaceRef.h"
#include "vq/zel/StringBase.h"

namespace vq {
namespace zel {
namespace osdep {

class RecursiveMutex;
class MutexGlobalStatics;

class NamedMutex {
 public:
  // Creates or joins the named mutex, unlocked. Throws InvalidArgument for a name that is not one
  // plain component, and PosixError (or the directory exceptions) when the lock directory or file
  // cannot be made or opened; nothing stays acquired then.
  explicit NamedMutex(const WideString& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits for the mutex within the process, then for the file lock. A failing flock releases the
  // in-process mutex again and throws PosixError.
  void Lock();
  // Takes the mutex without waiting: 1 when acquired, 0 when another thread or process holds it
  // (or on any failure). Never throws.
  int32_t TryLock() noexcept;
  // Undoes one Lock or TryLock of the calling thread: 0. A thread that does not hold the mutex
  // changes nothing and gets EPERM. flock failures on release are ignored.
  int32_t Unlock() noexcept;

  const WideString& GetName() const noexcept { return name_; }

 private:
  friend class MutexGlobalStatics;
  struct Entry;
  int TakeFileLock(int operation);

  int descriptor_ = -1;
  WideString name_;
  InterfaceRef<MutexGlobalStatics> statics_;  // the process-wide registry
  Entry* entry_ = nullptr;  // the registry's entry of the name; lives while this object does
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

// ExternalApplication: starts one external program as a child process and waits for it.
//
// The daemon runs helper scripts through it (the user-button action). One object handles one child
// at a time: idle -> starting -> running -> finished, and Reset makes it idle again. Every public
// operation holds the object's lock, Wait included while it sleeps between polls.
//
// The child starts with an empty signal mask, every signal at its default disposition, and every
// descriptor above 2 marked close-on-exec, so the program inherits neither the daemon's signal
// set-up nor its sockets and files.

#pragma once

#include <cstdint>
#include <vector>

#include "vq/zel/StringBase.h"
#include "vq/zel/osdep/Mutex.h"

namespace vq {
namespace zel {
namespace osdep {

class ExternalApplication {
 public:
  enum State : int32_t { kIdle = 0, kStarting = 1, kRunning = 2, kFinished = 3 };
  enum SpawnMode : int32_t { kChooseMode = 0, kFork = 1, kVfork = 2 };

  // spawnMode kFork runs OnChildStart in the child before the program; kVfork does not. kChooseMode
  // becomes kVfork. Any other value makes every Start fail as a failed spawn.
  explicit ExternalApplication(int32_t spawnMode);
  // Throws InitializationFailure on a real-time kernel; otherwise as ExternalApplication(kChooseMode).
  ExternalApplication();
  // Destroys the lock only: a child still running is neither waited for nor killed.
  virtual ~ExternalApplication();
  ExternalApplication(const ExternalApplication&) = delete;
  ExternalApplication& operator=(const ExternalApplication&) = delete;

  // Calls OnReset, then forgets the child: pid -1, state idle, exit code -1.
  virtual void Reset();

  // Starts the program. The argument vector is program (when not empty) followed by arguments, each
  // converted to the locale's code set; its first entry is the file, looked up on PATH. A child whose
  // exec fails exits with status 1. When the object is not idle: false with noThrow, otherwise
  // InvalidOperation. When fork fails: false with noThrow (the object stays starting until Reset),
  // otherwise PosixError.
  bool Start(const WideString& program, const std::vector<WideString>& arguments, bool noThrow);

  // Start with commandLine split into words at space, tab, newline and carriage return (runs of them
  // separate words; there is no quoting).
  bool StartCommandLine(const WideString& program, const WideString& commandLine, bool noThrow);

  // Waits for the child: timeoutMs < 0 without limit, otherwise polling every 100 ms at most until
  // the time is used up. Returns true at once when nothing was started, when the start failed, or
  // when the child has already been collected. When the child ends: its exit status (0..255) or minus
  // the signal that ended it becomes the exit code, the state finished, and the result true. On time-
  // out: with killOnTimeout the child is killed, collected and the state becomes finished (exit code
  // stays -1); then false with noThrow, otherwise Timeout. A failed waitpid gives false with noThrow,
  // otherwise PosixError.
  bool Wait(int32_t timeoutMs, bool killOnTimeout, bool noThrow);

  // The fields, each read under the lock.
  int32_t GetPid();
  int32_t GetState();
  int32_t GetExitCode();
  int32_t GetSpawnMode();

 protected:
  // Runs in the child of a kFork start, after the signal and descriptor reset and before exec. The
  // process may have had other threads: only async-signal-safe calls are allowed here.
  virtual void OnChildStart();
  // Runs inside Reset, under the lock, before the fields are cleared.
  virtual void OnReset();

 private:
  void Initialize();
  int32_t ReadLocked(int32_t ExternalApplication::*field);

  MutexHandle lock_;
  int32_t pid_ VQ_GUARDED_BY(lock_) = -1;
  int32_t state_ VQ_GUARDED_BY(lock_) = kIdle;
  int32_t exitCode_ VQ_GUARDED_BY(lock_) = -1;
  int32_t spawnMode_ = kChooseMode;  // settled by the constructor, then only read
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq

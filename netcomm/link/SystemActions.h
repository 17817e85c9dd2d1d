// What the daemon asks of the system on the driver station's behalf: reboot the controller, set the
// clock, run a script.
//
// These go through one small interface so that the PC build can never reboot the host or change its
// clock: its implementation prints each request on standard output and records it, and only the
// controller build (VQ_CONTROLLER_BUILD) calls reboot() and settimeofday(). Scripts run in both
// builds, through RunScriptAndWait, so tests observe them as real child processes.
//
// Every implementation is thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class SystemActions {
 public:
  virtual ~SystemActions() = default;

  // Restarts the controller. Returns only when the system refused (or on a PC).
  virtual void reboot() = 0;
  // Sets the wall clock; 0 on success, else the errno value of the failure (EPERM: no permission).
  virtual int setTimeOfDay(uint32_t seconds, uint32_t microseconds) = 0;
  // Runs the program with the arguments and waits for it to end: its exit status (0..255), minus
  // the signal number that ended it, or -1 when it could not be started.
  virtual int runScript(const std::string& path, const std::vector<std::string>& arguments) = 0;
};

// Starts path through /bin/sh (as a shell command line would, so a script without an interpreter line
// still runs) with the arguments passed as separate words, never re-read by the shell. The child
// starts with an empty signal mask and every signal at its default action (SIGPIPE included, which
// the daemon ignores); the daemon's own descriptors are close-on-exec. Waits for it; the result is
// that of SystemActions::runScript.
int RunScriptAndWait(const std::string& path, const std::vector<std::string>& arguments);

// The PC implementation: prints and records reboot and clock requests, runs scripts for real (and
// records them too).
class RecordingSystemActions : public SystemActions {
 public:
  struct Record {
    enum Kind { kReboot, kSetTimeOfDay, kRunScript };
    Kind kind = kReboot;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    std::string path;
    std::vector<std::string> arguments;
    int result = 0;
  };

  void reboot() override;
  int setTimeOfDay(uint32_t seconds, uint32_t microseconds) override;
  int runScript(const std::string& path, const std::vector<std::string>& arguments) override;

  // What setTimeOfDay answers from now on (0 by default; tests use EPERM).
  void setTimeOfDayResult(int error);
  std::vector<Record> records();
  void clear();

 private:
  void add(const Record& record);

  std::mutex lock_;
  std::vector<Record> records_;
  int timeOfDayResult_ = 0;
};

// The process's implementation: the real one in the controller build, a RecordingSystemActions in a
// PC build. Lives for the whole process.
SystemActions& GetDefaultSystemActions();

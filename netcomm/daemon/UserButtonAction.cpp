#include "netcomm/daemon/UserButtonAction.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "netcomm/link/FixedPaths.h"
#include "KestrelFabricLink.h"
#include "vq/zel/StringBase.h"
#include "vq/zel/osdep/ExternalApplication.h"
#include "vq/zel/osdep/Sleep.h"
#include "vq/zel/osdep/Thread.h"
#include "vq/zel/osdep/TickCounter.h"

using nFPGA::nQMT_2023_23_0_0::tGlobal;
using vq::zel::osdep::ExternalApplication;

namespace nUserButtonAction {

namespace {

constexpr const char* kActionScript = "/usr/local/qmt/bin/qmtUserButtonAction.sh";
constexpr const wchar_t* kActionShell = L"/bin/bash -c ";
constexpr uint64_t kHoldMs = 3000;
constexpr uint32_t kPollMs = 100;

uint64_t TickMilliseconds() {
  return vq::zel::osdep::TickCounter().GetTicks(vq::zel::osdep::TickCounter::kUnitMilliseconds);
}

void Sleep(uint32_t ms) { vq::zel::osdep::SleepMilliseconds(ms); }

// The path becomes one word of a command line that is split at white space and then read by bash:
// only characters that neither split nor mean anything to the shell may appear in it.
bool IsPlainPath(const std::string& path) {
  for (char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    if (!plain) return false;
  }
  return true;
}

class UserButtonActionThread : public vq::zel::osdep::Thread {
 public:
  ~UserButtonActionThread() override;

 protected:
  uint32_t Run() override;
};

// Process-wide state of the button. Written by start and stop on the daemon's main thread; the button
// thread reads stopRequested and uses global.
struct ButtonState {
  Settings pending;
  Settings active;
  std::unique_ptr<UserButtonActionThread> thread;
  std::atomic<bool> stopRequested{false};
  std::unique_ptr<tGlobal> global;
  int32_t status = 0;

  // At process exit a thread that was never stopped is told to stop before the state goes.
  ~ButtonState() {
    stopRequested = true;
    thread.reset();
  }
};

ButtonState& State() {
  static ButtonState state;
  return state;
}

UserButtonActionThread::~UserButtonActionThread() {
  JoinAndReset();
  State().global.reset();
}

void RunAction() {
  std::wstring commandLine =
      State().active.commandLine.empty() ? actionCommandLine() : State().active.commandLine;
  if (commandLine.empty()) {
    std::printf("User button action not run: the script path \"%s\" is not a plain path\n",
                nFixedPaths::Rooted(kActionScript).c_str());
    std::fflush(stdout);
    return;
  }
  ExternalApplication application(ExternalApplication::kVfork);
  application.StartCommandLine(vq::zel::WideString(L""), vq::zel::WideString(commandLine.c_str()),
                               true);
  application.Wait(-1, false, true);
}

uint32_t UserButtonActionThread::Run() {
  ButtonState& s = State();
  uint64_t (*ticksMs)() = s.active.ticksMs != nullptr ? s.active.ticksMs : TickMilliseconds;
  void (*sleepMs)(uint32_t) = s.active.sleepMs != nullptr ? s.active.sleepMs : Sleep;

  bool previous = false;
  uint64_t pressStart = 0;  // 0: not pressed
  bool fired = false;
  if (s.stopRequested) return 0;
  for (;;) {
    bool pressed = s.global->readUserButton(&s.status);
    uint64_t now = ticksMs();

    bool evaluate = !fired;
    if (pressed != previous) {
      pressStart = pressed ? now : 0;
      evaluate = pressed || !fired;
    }
    if (evaluate) {
      if (pressStart != 0 && now - pressStart > kHoldMs) {
        RunAction();
        fired = true;
      } else {
        fired = false;
      }
    }

    sleepMs(kPollMs);
    previous = pressed;
    if (s.stopRequested) return 0;
  }
}

}  // namespace

void setSettings(const Settings& settings) { State().pending = settings; }

std::wstring actionCommandLine() {
  std::string path = nFixedPaths::Rooted(kActionScript);
  if (!IsPlainPath(path)) return std::wstring();
  return kActionShell + std::wstring(path.begin(), path.end());
}

void start() {
  ButtonState& s = State();
  s.stopRequested = false;
  if (s.thread) return;
  s.active = s.pending;
  s.status = 0;
  s.global.reset(tGlobal::create(&s.status));
  // Without the FPGA object the button cannot be read: no thread, so no action can ever run.
  if (!s.global || s.status < 0) {
    std::printf("UserButtonAction FPGA Error: %d\n", static_cast<int>(s.status));
    std::fflush(stdout);
    s.global.reset();
    return;
  }
  s.thread = std::make_unique<UserButtonActionThread>();
  s.thread->Start("usr_bttn", 0);
}

void stop() {
  ButtonState& s = State();
  if (!s.thread) return;
  s.stopRequested = true;
  s.thread->Join();
  s.thread.reset();
}

}  // namespace nUserButtonAction

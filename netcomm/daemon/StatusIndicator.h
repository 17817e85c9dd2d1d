// StatusIndicator: the daemon's driver of the controller's communication LED, mode LED and status
// light, which show the state of the link and of the robot.
//
// Its thread ("qmt_stat_ind") samples the link object's flags once per pass and writes the lights
// through an FPGA tGlobal object of its own:
//   communication LED  0 without a driver station; while emergency-stopped 2 and 0 on alternate
//                      passes; else 1 while the user program pings, 2 when it does not;
//   status light       steady on (pass of 500 ms) while the watchdog is not alive, else on and off
//                      for 200 ms each (pattern 3 of the blink table);
//   mode LED           0 while the watchdog is not alive, else 2 in test, 3 in autonomous, 1 in
//                      teleoperated mode.
// The flags are read without a lock, as single values that may change between reads; without a link
// object every flag counts as false. When the thread ends the status light is left on.
//
// When the tGlobal object cannot be created the constructor prints "StatusIndicator FPGA Error: %d"
// and the object exists without a thread: no light is ever written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "KestrelFabricLink.h"
#include "vq/zel/osdep/Thread.h"

class StatusIndicator {
 public:
  // What the next process-wide object is built with. The product sleeps with nanosleep; tests
  // inject a sleep that records the blink steps instead of waiting them out.
  struct Settings {
    void (*sleepMs)(uint32_t ms) = NanoSleepMilliseconds;
  };

  // Blink patterns the daemon uses: 3 alternates on and off every 200 ms, 6 holds the light on for
  // 500 ms.
  static constexpr int32_t kPatternFast = 3;
  static constexpr int32_t kPatternSteady = 6;

  // Settings for the next construction; call while no object exists.
  static void setSettings(const Settings& settings);

  // The process-wide object, created on first use. Takes no lock: the first call is made by
  // DaemonStartup before any other thread uses it.
  static StatusIndicator* getInstance();
  static bool hasInstance();

  // Stops the thread (waits at most one pass), which leaves the status light on; releases the FPGA
  // object and clears the process-wide pointer.
  ~StatusIndicator();
  StatusIndicator(const StatusIndicator&) = delete;
  StatusIndicator& operator=(const StatusIndicator&) = delete;

  // Writes the status light (1 on, 0 off) when the FPGA object exists.
  void setStatusLight(int32_t value);
  // One blink step: pattern 6 turns the light on for 500 ms; patterns 2, 3 and 4 flip the light and
  // hold the new phase for the table's time. Any other pattern flips the light without waiting.
  void blink(int32_t pattern);
  // The thread body: one pass per blink step until the destructor clears running.
  void indicatorLoop();

  // Sleeps ms milliseconds with nanosleep, resuming after an interruption.
  static void NanoSleepMilliseconds(uint32_t ms);

 private:
  class StatusIndicatorThread : public vq::zel::osdep::Thread {
   public:
    explicit StatusIndicatorThread(StatusIndicator* indicator) : indicator_(indicator) {}
    ~StatusIndicatorThread() override { JoinAndReset(); }

   protected:
    uint32_t Run() override {
      indicator_->indicatorLoop();
      return 0;
    }

   private:
    StatusIndicator* indicator_;
  };

  explicit StatusIndicator(const Settings& settings);

  static StatusIndicator* instance_;
  static Settings pendingSettings_;

  Settings settings_;
  std::unique_ptr<StatusIndicatorThread> thread_;
  std::atomic<bool> running_{true};
  bool blinkPhase_ = false;
  int32_t fpgaStatus_ = 0;
  std::unique_ptr<nFPGA::nQMT_2023_23_0_0::tGlobal> global_;
};

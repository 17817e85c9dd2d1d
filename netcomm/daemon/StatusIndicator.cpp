/*
 * Drives two LEDs and the status light from one background thread, which the constructor starts
 * once the FPGA object exists. Each pass copies the link's flags, writes the communication LED,
 * runs one blink step and then writes the mode LED. The blink step holds the pass's only sleep, so
 * it also paces both LEDs. The destructor has to join the thread before it releases the FPGA
 * object that the thread writes through.
 */
#include "netcomm/daemon/StatusIndicator.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

#include "netcomm/link/NetworkCommunication.h"
#include "vq/zel/osdep/RetryOnInterrupt.h"

using nFPGA::nQMT_2023_23_0_0::tGlobal;

namespace {

// On and off times of the status light in tenths of a second, by pattern and by the phase the light
// has just entered (0 off, 1 on).
struct BlinkTimes {
  int32_t pattern;
  uint32_t tenths[2];
};
constexpr BlinkTimes kBlinkTable[] = {{2, {9, 9}}, {3, {2, 2}}, {4, {0, 5}}};

constexpr uint32_t kSteadyMs = 500;

// The link object's flags as one pass sees them; all false without a link object.
struct LinkFlags {
  bool alive = false;
  bool autonomous = false;
  bool test = false;
  bool eStopped = false;
  bool userCodeAlive = false;
  bool driverStationAttached = false;
};

// hasInstance is asked first, so getInstance is called only when a link object exists.
LinkFlags ReadLinkFlags() {
  LinkFlags f;
  if (!NetworkCommunication::hasInstance()) return f;
  NetworkCommunication* link = NetworkCommunication::getInstance();
  f.alive = link->readWatchdogActive();
  f.autonomous = link->isAutonomous();
  f.test = link->isTest();
  f.eStopped = link->isEStopped();
  f.userCodeAlive = link->isUserCodeAlive();
  f.driverStationAttached = link->isDriverStationAttached();
  return f;
}

}  // namespace

StatusIndicator* StatusIndicator::instance_ = nullptr;
StatusIndicator::Settings StatusIndicator::pendingSettings_;

void StatusIndicator::setSettings(const Settings& settings) { pendingSettings_ = settings; }

StatusIndicator* StatusIndicator::getInstance() {
  if (instance_ == nullptr) instance_ = new StatusIndicator(pendingSettings_);
  return instance_;
}

bool StatusIndicator::hasInstance() { return instance_ != nullptr; }

StatusIndicator::StatusIndicator(const Settings& settings) : settings_(settings) {
  global_.reset(tGlobal::create(&fpgaStatus_));
  if (fpgaStatus_ < 0) {
    std::printf("StatusIndicator FPGA Error: %d\n", static_cast<int>(fpgaStatus_));
    std::fflush(stdout);
    global_.reset();
    return;
  }
  // The thread starts last because its loop uses global_ and settings_ right away.
  thread_ = std::make_unique<StatusIndicatorThread>(this);
  thread_->Start("qmt_stat_ind", 0);
}

StatusIndicator::~StatusIndicator() {
  running_ = false;
  if (thread_) {
    thread_->Join();
    thread_.reset();
  }
  global_.reset();
  instance_ = nullptr;
}

void StatusIndicator::setStatusLight(int32_t value) {
  if (global_) global_->writeStatusLight(value, &fpgaStatus_);
}

void StatusIndicator::blink(int32_t pattern) {
  if (pattern == kPatternSteady) {
    // Recording the light as on makes the first fast step after a steady one switch it off.
    blinkPhase_ = true;
    setStatusLight(1);
    settings_.sleepMs(kSteadyMs);
    return;
  }
  blinkPhase_ = !blinkPhase_;
  setStatusLight(blinkPhase_ ? 1 : 0);
  for (const BlinkTimes& row : kBlinkTable) {
    if (row.pattern != pattern) continue;
    // Entering the on phase of pattern 2 gives 9 * 100 = 900 ms. Pattern 4 entering off gives 0,
    // so the call returns at once and the next one lights it for 500 ms.
    uint32_t ms = row.tenths[blinkPhase_ ? 1 : 0] * 100;
    if (ms != 0) settings_.sleepMs(ms);
    return;
  }
}

void StatusIndicator::indicatorLoop() {
  bool toggle = false;
  while (running_) {
    LinkFlags f = ReadLinkFlags();

    int comm = 0;
    if (f.driverStationAttached) {
      if (f.eStopped) {
        // toggle moves only during an emergency stop: starting from false, the first such pass
        // shows 2 and the next 0.
        toggle = !toggle;
        comm = toggle ? 2 : 0;
      } else {
        comm = f.userCodeAlive ? 1 : 2;
      }
    }
    if (global_) global_->writeCommLED(comm, &fpgaStatus_);

    int mode = 0;
    if (!f.alive) {
      blink(kPatternSteady);
    } else {
      blink(kPatternFast);
      mode = f.test ? 2 : f.autonomous ? 3 : 1;
    }
    // Written after the blink step, so the LED shows flags sampled 200 or 500 ms earlier.
    if (global_) global_->writeModeLED(mode, &fpgaStatus_);
  }
  setStatusLight(1);
}

void StatusIndicator::NanoSleepMilliseconds(uint32_t ms) {
  // 1500 ms becomes 1 s and 500000000 ns, as nanosleep accepts only nanoseconds below one second.
  // It stores the unslept time back in left, so a retry waits just the remainder.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  vq::zel::osdep::RetryOnInterrupt([&] { return nanosleep(&left, &left); });
}

#include "netcomm/link/RadioMonitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "vq/zel/osdep/Sleep.h"

using vq::zel::osdep::MutexGuard;

namespace {

constexpr uint32_t kUnattachedSampleMs = 500;
constexpr uint32_t kAttachedWaitMs = 1000;
// Sleeps are cut into slices so that the destructor's join does not wait a whole period.
constexpr uint32_t kSleepSliceMs = 100;

// Up to two times, newest first, stopping at the first 0: " a" or " a,b" with the seconds since each.
std::string FormatEvents(const double times[2], double now) {
  char list[64];
  size_t used = 0;
  list[0] = '\0';
  for (int i = 0; i < 2 && times[i] != 0; ++i) {
    int n = std::snprintf(list + used, sizeof list - used, "%c%0.3f", i == 0 ? ' ' : ',',
                          now - times[i]);
    if (n < 0) break;
    used += static_cast<size_t>(n);
    if (used >= sizeof list - 1) {
      used = sizeof list - 1;
      break;
    }
  }
  return std::string(list, used);
}

void PushNewest(double times[2], double t) {
  times[1] = times[0];
  times[0] = t;
}

}  // namespace

int32_t RadioMonitor::run(const std::atomic<bool>& running, const std::atomic<bool>& attached) {
  auto sleepWhileRunning = [&running](uint32_t ms) {
    for (uint32_t slept = 0; slept < ms && running; slept += kSleepSliceMs) {
      vq::zel::osdep::SleepMilliseconds(kSleepSliceMs);
    }
  };
  while (running) {
    if (attached) {
      sleepWhileRunning(kAttachedWaitMs);
      if (radioReportPending_ && running) {
        readRadioCarrier();
        sendRadioEvents();
        radioReportPending_ = false;
      }
      ++attachedPasses_;
    } else {
      readRadioCarrier();
      sleepWhileRunning(kUnattachedSampleMs);
      radioReportPending_ = true;
    }
  }
  return 0;
}

void RadioMonitor::readRadioCarrier() {
  // Only the first byte counts. Not through the small-file reader: it refuses a file that lost its
  // last link while open, and a carrier file replaced during the read still says what it said.
  char first = 0;
  int fd = ::open(carrierPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (::read(fd, &first, 1) != 1) first = 0;
    ::close(fd);
  }
  const bool up = first == '1';
  if (up && !carrierWasUp_) PushNewest(radioSeenTimes_, clock_());
  if (!up && carrierWasUp_) PushNewest(radioLostTimes_, clock_());
  carrierWasUp_ = up;
  ++radioSamples_;
}

void RadioMonitor::sendRadioEvents() {
  if (radioLostTimes_[0] == 0 && radioSeenTimes_[0] == 0) return;
  const double t = clock_();
  char text[256];
  int n = std::snprintf(
      text, sizeof text, "Warning <Code> 44008 <radioLostEvents> %s <radioSeenEvents> %s\n",
      FormatEvents(radioLostTimes_, t).c_str(), FormatEvents(radioSeenTimes_, t).c_str());
  if (n < 0) return;
  postWarning(std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1)));
}

void RadioMonitor::sendSecondsSinceReboot(double startTime) {
  char text[128];
  int n = std::snprintf(text, sizeof text, "Warning <Code> 44007 <secondsSinceReboot> %0.3f\n",
                        clock_() - startTime);
  if (n < 0) return;
  postWarning(std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1)));
}

void RadioMonitor::postWarning(const std::string& text) {
  MutexGuard guard(warningLock_);
  if (pendingWarnings_.size() >= kMaxPendingWarnings) pendingWarnings_.pop_front();
  pendingWarnings_.push_back(PendingWarning{nextWarningId_++, text});
}

bool RadioMonitor::flushPendingWarnings(ProtocolDecoder* decoder) {
  if (decoder == nullptr) return false;
  for (;;) {
    PendingWarning head;
    {
      MutexGuard guard(warningLock_);
      if (pendingWarnings_.empty()) return false;
      head = pendingWarnings_.front();
    }
    if (decoder->setErrorData(head.text.data(), static_cast<int32_t>(head.text.size())) != 0) {
      return true;
    }
    MutexGuard guard(warningLock_);
    // The radio thread may have pushed it out meanwhile (queue full).
    if (!pendingWarnings_.empty() && pendingWarnings_.front().id == head.id) {
      pendingWarnings_.pop_front();
    }
  }
}

size_t RadioMonitor::pendingWarningCount() {
  MutexGuard guard(warningLock_);
  return pendingWarnings_.size();
}

void RadioMonitor::dropPendingWarnings() {
  MutexGuard guard(warningLock_);
  pendingWarnings_.clear();
}

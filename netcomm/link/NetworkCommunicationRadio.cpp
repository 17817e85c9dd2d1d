// The radio-ping thread and the warnings the link sends to the driver station's operators: radio
// drop-outs (44008) and the time since the link object started (44007).
//
// The thread samples the Ethernet carrier every 500 ms while no driver station is attached and once
// more about a second after one attaches; then it reports the drop-outs seen meanwhile, once per
// attachment. A carrier file that cannot be read counts as down: on the controller the file refuses
// reads while the interface itself is down, and no radio is reachable then either.
//
// Warnings wait in the link until a decoder takes them. The current generation refuses error data
// while no TCP client is connected, which is the rule when the link has just locked; handing a text
// over once would lose it. The delivery thread offers the waiting texts again after every accepted
// packet; the network and radio threads only queue.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "netcomm/link/NetworkCommunication.h"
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

int32_t NetworkCommunication::radioLinkLoop() {
  auto sleepWhileRunning = [this](uint32_t ms) {
    for (uint32_t slept = 0; slept < ms && pingRunning_; slept += kSleepSliceMs) {
      vq::zel::osdep::SleepMilliseconds(kSleepSliceMs);
    }
  };
  while (pingRunning_) {
    if (driverStationAttached_) {
      sleepWhileRunning(kAttachedWaitMs);
      if (radioReportPending_ && pingRunning_) {
        readRadioCarrier();
        sendRadioEvents();
        radioReportPending_ = false;
      }
    } else {
      readRadioCarrier();
      sleepWhileRunning(kUnattachedSampleMs);
      radioReportPending_ = true;
    }
  }
  return 0;
}

void NetworkCommunication::readRadioCarrier() {
  char first = 0;
  int fd = ::open(settings_.carrierPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (::read(fd, &first, 1) != 1) first = 0;
    ::close(fd);
  }
  const bool up = first == '1';
  if (up && !carrierWasUp_) PushNewest(radioSeenTimes_, now());
  if (!up && carrierWasUp_) PushNewest(radioLostTimes_, now());
  carrierWasUp_ = up;
  ++radioSamples_;
}

void NetworkCommunication::sendRadioEvents() {
  if (radioLostTimes_[0] == 0 && radioSeenTimes_[0] == 0) return;
  const double t = now();
  char text[256];
  int n = std::snprintf(text, sizeof text,
                        "Warning <Code> 44008 <radioLostEvents> %s <radioSeenEvents> %s\n",
                        FormatEvents(radioLostTimes_, t).c_str(),
                        FormatEvents(radioSeenTimes_, t).c_str());
  if (n < 0) return;
  postWarning(std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1)));
}

void NetworkCommunication::sendSecondsSinceReboot() {
  char text[128];
  int n = std::snprintf(text, sizeof text, "Warning <Code> 44007 <secondsSinceReboot> %0.3f\n",
                        now() - startTime_);
  if (n < 0) return;
  postWarning(std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1)));
}

void NetworkCommunication::postWarning(const std::string& text) {
  MutexGuard guard(warningLock_);
  if (pendingWarnings_.size() >= kMaxPendingWarnings) pendingWarnings_.pop_front();
  pendingWarnings_.push_back(PendingWarning{nextWarningId_++, text});
}

void NetworkCommunication::flushPendingWarnings(ProtocolDecoder* decoder) {
  // The delivery thread is the only one that flushes, holding decoderLock; warningLock is never
  // held across the decoder call.
  if (decoder == nullptr) return;
  for (;;) {
    PendingWarning head;
    {
      MutexGuard guard(warningLock_);
      if (pendingWarnings_.empty()) return;
      head = pendingWarnings_.front();
    }
    if (decoder->setErrorData(head.text.data(), static_cast<int32_t>(head.text.size())) != 0) return;
    MutexGuard guard(warningLock_);
    // The radio thread may have pushed it out meanwhile (queue full).
    if (!pendingWarnings_.empty() && pendingWarnings_.front().id == head.id) {
      pendingWarnings_.pop_front();
    }
  }
}

size_t NetworkCommunication::pendingWarningCount() {
  MutexGuard guard(warningLock_);
  return pendingWarnings_.size();
}

void NetworkCommunication::dropPendingWarnings() {
  MutexGuard guard(warningLock_);
  pendingWarnings_.clear();
}

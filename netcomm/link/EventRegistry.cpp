/*
 * Keeps a list of events keyed by type and name and hands firings over to a collecting thread. A
 * firing marks its entry under the lock and then sets the signal; checkEvent wakes on that signal,
 * copies out the recent entries and clears the marks. Registration has to come first, because a
 * firing without a matching entry leaves no trace.
 */
#include "netcomm/link/EventRegistry.h"

using vq::zel::osdep::MutexGuard;

namespace {

bool SameEvent(const QMTNetComm_Event& e, int8_t type, int32_t name) {
  return e.type == type && e.name == name;
}

// The events signalNewDataEvents and signalTcpDataEvents fire.
bool FiredByTheLink(const QMTNetComm_Event& e) {
  return (e.type == 0 || e.type == 1) && (e.name == e.type || e.name == 2);
}

}  // namespace

void EventRegistry::setEvent(const QMTNetComm_Event& event) {
  MutexGuard guard(eventLock_);
  for (QMTNetComm_Event& registered : events_) {
    if (SameEvent(registered, event.type, event.name)) {
      // This overwrites the fired mark and the mask too, so a firing not yet collected is lost
      // unless the passed event carries it.
      registered = event;
      return;
    }
  }
  if (events_.size() >= kMaxEvents && !FiredByTheLink(event)) return;
  events_.push_back(event);
}

size_t EventRegistry::registeredEventCount() {
  MutexGuard guard(eventLock_);
  return events_.size();
}

bool EventRegistry::fireEvent(int8_t type, int32_t name, double timestamp, int32_t mask) {
  {
    MutexGuard guard(eventLock_);
    auto it = events_.begin();
    while (it != events_.end() && !SameEvent(*it, type, name)) ++it;
    if (it == events_.end()) return false;
    it->timeStamp = timestamp;
    it->onEvent = true;
    // Masks add up until collected: firings with 1 and 4 leave 5, under the later timestamp.
    it->dataMask |= mask;
  }
  // Signalled after eventLock is released: eventLock stays a leaf.
  eventSignal_.Set();
  return true;
}

void EventRegistry::signalNewDataEvents() {
  const double time = clock_();
  fireEvent(0, 0, time, 0);
  fireEvent(1, 1, time, 0);
}

void EventRegistry::signalTcpDataEvents(int32_t mask) {
  const double time = clock_();
  fireEvent(0, 2, time, mask);
  fireEvent(1, 2, time, mask);
}

void EventRegistry::checkEvent(std::vector<QMTNetComm_Event>& result, int32_t maxAgeMs) {
  result.clear();
  if (!eventSignal_.Wait(kCheckEventWaitMs)) return;
  MutexGuard guard(eventLock_);
  for (QMTNetComm_Event& event : events_) {
    if (!event.onEvent) continue;
    // Seconds become milliseconds and the limit itself is excluded: fired at 10.0 and read at
    // 10.25, the age is 250, returned for a limit of 251 but not for 250.
    if ((clock_() - event.timeStamp) * 1000.0 < maxAgeMs) result.push_back(event);
    // Taken by this caller whether or not it was young enough to return.
    event.onEvent = false;
    event.dataMask = 0;
  }
}

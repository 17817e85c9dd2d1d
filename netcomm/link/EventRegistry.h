// The events robot programs register with setEvent and collect with checkEvent, and their firing
// when the driver station sends new data.
//
// An event is identified by (type, name). The link fires (0, 0) and (1, 1) after every accepted
// control packet and (0, 2) and (1, 2) with a data mask when the decoder reports new TCP data. A
// firing marks the event fired with the link's time and ORs the mask in, then signals one
// automatic-reset Event; checkEvent waits on that signal and collects.
//
// Robot programs choose the keys, so the list is bounded: beyond kMaxEvents only the four events the
// link fires are still taken in; any other new key is not kept.
//
// Lock: eventLock guards events (registration order). It is a leaf: nothing else is taken while it
// is held, and the signal is set after it is released. checkEvent holds no lock while it waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "NetCommRPC_types.h"
#include "netcomm/link/LinkClock.h"
#include "vq/zel/osdep/Event.h"
#include "vq/zel/ThreadSafety.h"
#include "vq/zel/osdep/Mutex.h"

class EventRegistry {
 public:
  static constexpr size_t kMaxEvents = 64;
  static constexpr uint32_t kCheckEventWaitMs = 1000;

  explicit EventRegistry(nLink::Clock clock) : clock_(clock) {}
  EventRegistry(const EventRegistry&) = delete;
  EventRegistry& operator=(const EventRegistry&) = delete;

  // Registers the event, or replaces (every field) the registration of the same (type, name).
  void setEvent(const QMTNetComm_Event& event);
  size_t registeredEventCount();
  // Marks the first registered (type, name) fired at timestamp with mask ORed in and signals; false
  // when none is registered.
  bool fireEvent(int8_t type, int32_t name, double timestamp, int32_t mask);
  // After an accepted control packet: (0, 0) and (1, 1), mask 0.
  void signalNewDataEvents();
  // New TCP data: (0, 2) and (1, 2) with the mask.
  void signalTcpDataEvents(int32_t mask);
  // Waits up to kCheckEventWaitMs for a firing, then collects the fired events younger than maxAgeMs
  // by the link's clock and clears the fired state and mask of every fired event, returned or not.
  // Only one of several callers waiting together sees a firing.
  void checkEvent(std::vector<QMTNetComm_Event>& result, int32_t maxAgeMs);

 private:
  nLink::Clock clock_;
  vq::zel::osdep::MutexHandle eventLock_;
  std::vector<QMTNetComm_Event> events_ VQ_GUARDED_BY(eventLock_);
  vq::zel::osdep::Event eventSignal_{false, false};  // automatic reset
};

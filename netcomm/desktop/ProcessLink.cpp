/*
 * Keeps the one link object in a static slot together with a count of the calls working on it. A
 * use is counted under the slot's lock and given back when its LinkUse dies. Destruction empties
 * the slot first, waits for the count to reach zero and only then deletes.
 */
#include "netcomm/desktop/ProcessLink.h"

#include <condition_variable>
#include <mutex>

namespace {

struct Slot {
  // Held for a whole creation or destruction; taken before `lock`, never while a use is held.
  std::mutex lifecycle;
  // Guards object and uses.
  std::mutex lock;
  std::condition_variable released;
  NetworkCommunication* object = nullptr;
  uint64_t uses = 0;
};

Slot& TheSlot() {
  static Slot slot;
  return slot;
}

// The object with one more use, or null.
NetworkCommunication* TakeUse(Slot& slot) {
  std::lock_guard<std::mutex> hold(slot.lock);
  if (slot.object != nullptr) ++slot.uses;
  return slot.object;
}

}  // namespace

LinkUse::~LinkUse() {
  if (link_ == nullptr) return;
  Slot& slot = TheSlot();
  std::lock_guard<std::mutex> hold(slot.lock);
  if (--slot.uses == 0) slot.released.notify_all();
}

LinkUse ProcessLink::Use(const NetworkCommunication::Settings* createWith) {
  Slot& slot = TheSlot();
  if (NetworkCommunication* link = TakeUse(slot)) return LinkUse(link);
  if (createWith == nullptr) return LinkUse();
  std::lock_guard<std::mutex> creating(slot.lifecycle);
  // Another thread may have created the object while this one waited for lifecycle, so look again
  // before building.
  if (NetworkCommunication* link = TakeUse(slot)) return LinkUse(link);
  // Built without holding lock, so Exists and Use(nullptr) need not wait; if the constructor
  // throws, the slot stays empty.
  NetworkCommunication* link = new NetworkCommunication(*createWith);
  std::lock_guard<std::mutex> hold(slot.lock);
  slot.object = link;
  ++slot.uses;
  return LinkUse(link);
}

bool ProcessLink::Destroy() {
  Slot& slot = TheSlot();
  std::lock_guard<std::mutex> destroying(slot.lifecycle);
  NetworkCommunication* link = nullptr;
  {
    std::unique_lock<std::mutex> hold(slot.lock);
    link = slot.object;
    // Emptied before the wait, so no new use can start and the count can only fall.
    slot.object = nullptr;
    slot.released.wait(hold, [&] { return slot.uses == 0; });
  }
  // Deleted after lock is released, because a thread that has to end during the deletion may still
  // call Use(nullptr).
  delete link;
  return link != nullptr;
}

bool ProcessLink::Exists() {
  Slot& slot = TheSlot();
  std::lock_guard<std::mutex> hold(slot.lock);
  return slot.object != nullptr;
}

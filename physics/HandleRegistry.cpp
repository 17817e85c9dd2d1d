#include "physics/HandleRegistry.h"

namespace fbode {

namespace {

bool KindMatches(Kind have, Kind want) {
  if (want == Kind::None || have == want) return true;
  if (want == Kind::Geom) return have == Kind::Space;
  if (want == Kind::Sensor) return have == Kind::StepSensor || have == Kind::CollideSensor;
  return false;
}

}  // namespace

uint32_t HandleRegistry::Add(void* p, Kind kind) {
  if (byPointer_.size() >= limit_) throw ObjectTableFull();
  // The map entry first: if anything below throws, it is the only change to take back.
  auto entry = byPointer_.emplace(p, 0).first;
  uint32_t index;
  try {
    if (free_.size() > kReuseAfter || slots_.size() >= kIndexMask) {
      // Reuse the oldest freed slot; a long queue is kept aside so ids are not reused soon. With
      // every slot made and fewer than kMaxLive live, the queue is not empty.
      index = free_.front();
      free_.pop_front();
    } else {
      index = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    }
  } catch (...) {
    byPointer_.erase(entry);
    throw;
  }
  Slot& slot = slots_[index];
  slot.p = p;
  slot.kind = kind;
  const uint32_t id = (static_cast<uint32_t>(slot.generation) << kIndexBits) | (index + 1);
  entry->second = id;
  return id;
}

uint32_t HandleRegistry::IdFor(void* p, Kind kind) {
  if (p == nullptr) return 0;
  const uint32_t id = IdOf(p);
  return id != 0 ? id : Add(p, kind);
}

uint32_t HandleRegistry::IdOf(const void* p) const {
  auto it = byPointer_.find(p);
  return it == byPointer_.end() ? 0 : it->second;
}

void* HandleRegistry::Find(uint32_t id, Kind kind) const {
  const uint32_t index = (id & kIndexMask) - 1;  // id 0 wraps to a huge index
  if (index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[index];
  if (slot.p == nullptr || slot.generation != (id >> kIndexBits)) return nullptr;
  return KindMatches(slot.kind, kind) ? slot.p : nullptr;
}

Kind HandleRegistry::KindOf(uint32_t id) const {
  const uint32_t index = (id & kIndexMask) - 1;
  if (index >= slots_.size()) return Kind::None;
  const Slot& slot = slots_[index];
  if (slot.p == nullptr || slot.generation != (id >> kIndexBits)) return Kind::None;
  return slot.kind;
}

void HandleRegistry::Remove(const void* p) {
  auto it = byPointer_.find(p);
  if (it == byPointer_.end()) return;
  const uint32_t index = (it->second & kIndexMask) - 1;
  byPointer_.erase(it);
  Slot& slot = slots_[index];
  slot.p = nullptr;
  slot.kind = Kind::None;
  slot.generation = static_cast<uint16_t>((slot.generation + 1) & kGenerationMask);
  free_.push_back(index);
}

std::vector<void*> HandleRegistry::All(Kind kind) const {
  std::vector<void*> out;
  for (const Slot& slot : slots_) {
    if (slot.p != nullptr && slot.kind == kind) out.push_back(slot.p);
  }
  return out;
}

HandleRegistry& Registry() {
  static HandleRegistry* registry = new HandleRegistry;  // never destroyed: exports may run at exit
  return *registry;
}

}  // namespace fbode

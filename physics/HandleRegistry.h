// Ids for the objects the library hands to the environment.
//
// The environment carries every object as a 32-bit value, but objects have 64-bit addresses here.
// So each object gets a non-zero 32-bit id from this registry, which maps it back to {pointer, kind}.
// An id is a 20-bit slot index plus a 12-bit generation: a 32-bit value that is never 0, as the
// exports carry it. Freed slots wait in a queue of 65,536 before they are reused, oldest first, and
// each reuse bumps the slot's generation, so a stale id names a new object only after about
// 4096 x 65,537 (some 268 million) creations; until then it is refused. Up to 1,048,575 objects
// live at once; Add beyond that throws ObjectTableFull, and the export's boundary answers and
// records it as an ODE error (OdeErrors.h). An unknown id, or one of another kind, finds nothing,
// which every export answers as it answers a zero handle.
//
// Objects that ODE creates on its own (contact joints) are registered the first time an export hands
// them out (IdFor). Destroying an object, explicitly or through its owner, removes its entry.
//
// Not thread-safe on its own: callers hold the ODE lock (OdeLock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace fbode {

enum class Kind : uint8_t {
  None,
  World,
  Body,
  Joint,
  JointGroup,
  Geom,   // a geometry that is not a space
  Space,  // a space; accepted wherever a geometry is
  Mass,
  Conveyor,
  Feedback,  // a caller-owned joint feedback record
  StepSensor,
  CollideSensor,
  Sensor,  // a sensor that is neither of the two above
  MotorController,
  Spring,
};

// Thrown by Add when the table holds as many live objects as it can.
struct ObjectTableFull {};

class HandleRegistry {
 public:
  // Live objects at most: one per slot, and ids number the slots from 1 in their 20 index bits.
  static constexpr size_t kMaxLive = (1u << 20) - 1;

  // Registers p (non-null) and returns its new id. p must not be registered yet. Throws
  // ObjectTableFull when the table is full, or std::bad_alloc; either way nothing has changed.
  uint32_t Add(void* p, Kind kind);
  // The id of p when registered, else registers it with the kind given.
  uint32_t IdFor(void* p, Kind kind);
  // The id of p, or 0.
  uint32_t IdOf(const void* p) const;
  // The object of id when it exists and is of the kind asked for (Kind::Geom also finds spaces,
  // Kind::Sensor finds every sensor kind, Kind::None finds any kind); else null.
  void* Find(uint32_t id, Kind kind) const;
  Kind KindOf(uint32_t id) const;
  // Removes p's entry, if any.
  void Remove(const void* p);
  size_t Size() const { return byPointer_.size(); }

  // Every registered pointer of a kind (for purging an owner's objects).
  std::vector<void*> All(Kind kind) const;

  // For tests: a smaller number of live objects (up to kMaxLive) at which Add refuses, so a full
  // table needs no million objects.
  void SetLimit(size_t limit) { limit_ = limit < kMaxLive ? limit : kMaxLive; }

 private:
  struct Slot {
    void* p = nullptr;
    Kind kind = Kind::None;
    uint16_t generation = 0;  // below 1 << (32 - kIndexBits)
  };
  static constexpr uint32_t kIndexBits = 20;
  static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static_assert(kMaxLive == kIndexMask, "kMaxLive follows kIndexBits");
  static constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
  // Freed slots kept aside before the oldest is reused.
  static constexpr size_t kReuseAfter = 65536;

  std::vector<Slot> slots_;
  std::deque<uint32_t> free_;
  std::unordered_map<const void*, uint32_t> byPointer_;
  size_t limit_ = kMaxLive;
};

// The library's registry; guarded by the ODE lock.
HandleRegistry& Registry();

}  // namespace fbode

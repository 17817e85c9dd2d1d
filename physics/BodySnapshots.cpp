/*
 * Keeps copies of body states in one mutex-guarded table, so that readers never touch the physics
 * engine. Each BodyWatch counts itself into the entry for its body and world, and the last one to
 * go removes it. RefreshBodySnapshots copies the engine's state into the entries, and Read hands
 * out the latest copy, failing until a refresh has filled it.
 */
#include "physics/BodySnapshots.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "physics/OdeLookup.h"
#include "physics/OdeSide.h"

namespace fbode {

namespace {

struct Entry {
  int watchers = 0;
  bool valid = false;
  BodyState state;
};

struct Table {
  std::mutex lock;
  std::unordered_map<uint64_t, Entry> entries;
  // Entries, read without the lock so that exports skip the refresh while nothing is watched.
  std::atomic<size_t> size{0};
};

Table& Snapshots() {
  static Table* table = new Table;  // never destroyed: sensors may outlive static destruction
  return *table;
}

// World in the high half, body in the low: world 2 with body 5 gives 0x200000005.
uint64_t KeyOf(uint32_t body, uint32_t world) { return (static_cast<uint64_t>(world) << 32) | body; }

void Copy(dReal* to, const dReal* from, size_t n) { std::memcpy(to, from, n * sizeof(dReal)); }

}  // namespace

BodyWatch::BodyWatch(uint32_t body, uint32_t world) : key_(KeyOf(body, world)) {
  Table& table = Snapshots();
  std::lock_guard<std::mutex> guard(table.lock);
  ++table.entries[key_].watchers;
  table.size.store(table.entries.size());
}

BodyWatch::~BodyWatch() {
  Table& table = Snapshots();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.entries.find(key_);
  if (it != table.entries.end() && --it->second.watchers <= 0) table.entries.erase(it);
  table.size.store(table.entries.size());
}

bool BodyWatch::Read(BodyState* out) const {
  Table& table = Snapshots();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.entries.find(key_);
  if (it == table.entries.end() || !it->second.valid) return false;
  *out = it->second.state;
  return true;
}

void RefreshBodySnapshots() {
  Table& table = Snapshots();
  // A stale zero here only delays a new watch until a later refresh; the entries themselves are
  // touched under the lock.
  if (table.size.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> guard(table.lock);
  for (auto& [key, entry] : table.entries) {
    const uint32_t worldId = static_cast<uint32_t>(key >> 32);
    dBodyID b = BodyOf(static_cast<uint32_t>(key));
    // World 0 means that no world was given, so the geographic fields are not written.
    dWorldID w = worldId != 0 ? WorldOf(worldId) : nullptr;
    // A body or world that is gone: its sensors keep their last reading.
    if (b == nullptr || (worldId != 0 && w == nullptr)) {
      entry.valid = false;
      continue;
    }
    BodyState& s = entry.state;
    Copy(s.position, dBodyGetPosition(b), 3);
    Copy(s.quaternion, dBodyGetQuaternion(b), 4);
    // ODE stores a rotation as three rows of four values, padding included.
    Copy(s.rotation, dBodyGetRotation(b), 12);
    Copy(s.linearVel, dBodyGetLinearVel(b), 3);
    Copy(s.angularVel, dBodyGetAngularVel(b), 3);
    if (w != nullptr) {
      s.latitude = side::WorldGetLatitude(w);
      s.longitude = side::WorldGetLongitude(w);
      s.altitude = side::WorldGetAltitude(w);
    }
    entry.valid = true;
  }
}

}  // namespace fbode

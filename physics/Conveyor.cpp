/*
 * Finds the belt a body acts as from its data pointer, and computes that belt's surface motion at
 * a contact. The table is keyed by tag address and holds plain pointers, so a conveyor must be
 * unregistered before it is destroyed.
 */
#include "physics/Conveyor.h"

#include <unordered_map>

#include "physics/HandleRegistry.h"

namespace fbode {

namespace {

std::unordered_map<const void*, Conveyor*>& Tags() {
  static auto* tags = new std::unordered_map<const void*, Conveyor*>;
  return *tags;
}

}  // namespace

Conveyor::~Conveyor() = default;

bool LinearConveyor::ContactMotion(const dContactGeom& contact, double direction[4], double* speed) {
  dGeomID g = static_cast<dGeomID>(Registry().Find(geom_, Kind::Geom));
  if (g == nullptr) return false;
  const dReal* position = dGeomGetPosition(g);
  const dReal* rotation = dGeomGetRotation(g);
  dVector3 relative = {contact.pos[0] - position[0], contact.pos[1] - position[1], contact.pos[2] - position[2], 0};
  dVector3 local;
  dMultiply1_331(local, rotation, relative);  // R^T (p - g)
  *speed = speed_;
  // Local z picks the side: 0.1 gives +x, -0.1 gives -x, and exactly 0 counts as the upper side.
  const dVector3 along = {local[2] < 0 ? -1.0 : 1.0, 0, 0, 0};
  dVector3 world;
  dMultiply0_331(world, rotation, along);
  direction[0] = world[0];
  direction[1] = world[1];
  direction[2] = world[2];
  direction[3] = 0;
  return true;
}

void RegisterConveyorTag(Conveyor* conveyor) { Tags()[&conveyor->GetTag()] = conveyor; }

void UnregisterConveyorTag(Conveyor* conveyor) { Tags().erase(&conveyor->GetTag()); }

Conveyor* FindConveyor(dBodyID b) {
  const void* data = dBodyGetData(b);
  if (data == nullptr) return nullptr;
  auto it = Tags().find(data);
  if (it == Tags().end()) return nullptr;
  Conveyor* conveyor = it->second;
  // Another body may hold the same data pointer, so the belt's body id must resolve to b itself.
  return Registry().Find(conveyor->Body(), Kind::Body) == b ? conveyor : nullptr;
}

}  // namespace fbode

/*
 * Creates and ends the bookkeeping of ODE objects, keeping ODE, the id registry and the side layer
 * in step. Anything that must be asked of ODE, such as a joint's feedback or a space's contents,
 * is read before the destroy call. Afterwards the old pointers serve just as keys for removing
 * entries.
 */
#include "physics/Lifecycle.h"

#include <vector>

#include "physics/HandleRegistry.h"
#include "physics/OdeSide.h"

namespace fbode {

namespace {

void PurgeJoint(dJointID j) {
  if (void* feedback = dJointGetFeedback(j)) Registry().Remove(feedback);
  Registry().Remove(j);
}

// The geometries that destroying g destroys, g first.
void CollectDestroyed(dGeomID g, std::vector<dGeomID>* out) {
  // A sub-space without clean-up is listed itself, but its geometries are not, as they outlive it.
  out->push_back(g);
  if (!dGeomIsSpace(g)) return;
  dSpaceID space = reinterpret_cast<dSpaceID>(g);
  if (!dSpaceGetCleanup(space)) return;
  const int count = dSpaceGetNumGeoms(space);
  for (int k = 0; k < count; ++k) CollectDestroyed(dSpaceGetGeom(space, k), out);
}

// The destroy functions also work on an unregistered p, because Remove ignores unknown pointers.
template <class T>
uint32_t RegisterOrDestroy(T p, Kind kind, void (*destroy)(T)) {
  try {
    return Registry().Add(p, kind);
  } catch (...) {
    destroy(p);
    throw;
  }
}

void DestroySpace(dSpaceID s) { DestroyGeom(reinterpret_cast<dGeomID>(s)); }

}  // namespace

uint32_t RegisterNew(dWorldID w) { return RegisterOrDestroy(w, Kind::World, DestroyWorld); }
uint32_t RegisterNew(dBodyID b) { return RegisterOrDestroy(b, Kind::Body, DestroyBody); }
// A grouped joint must be recorded in the side layer first, or DestroyJoint takes it for an
// ungrouped one.
uint32_t RegisterNew(dJointID j) { return RegisterOrDestroy(j, Kind::Joint, DestroyJoint); }
uint32_t RegisterNew(dJointGroupID g) {
  return RegisterOrDestroy(g, Kind::JointGroup, DestroyJointGroup);
}
uint32_t RegisterNew(dGeomID g) { return RegisterOrDestroy(g, Kind::Geom, DestroyGeom); }
uint32_t RegisterNew(dSpaceID s) { return RegisterOrDestroy(s, Kind::Space, DestroySpace); }

void DestroyWorld(dWorldID w) {
  // All returns a copy, so DestroyBody can remove entries during the loop.
  for (void* p : Registry().All(Kind::Body)) {
    dBodyID b = static_cast<dBodyID>(p);
    if (dBodyGetWorld(b) == w) DestroyBody(b);
  }
  for (dJointID j : side::JointsOfWorld(w)) {
    PurgeJoint(j);
    if (side::JointIsGrouped(j)) {
      // The record stays for the group's later clean-up, but no longer matches a new world at the
      // same address.
      side::ClearJointWorld(j);
    } else {
      side::ForgetJoint(j);
    }
  }
  dWorldDestroy(w);
  side::ForgetWorld(w);
  Registry().Remove(w);
}

void DestroyBody(dBodyID b) {
  dBodyDestroy(b);
  Registry().Remove(b);
}

void DestroyJoint(dJointID j) {
  if (side::JointIsGrouped(j)) return;
  PurgeJoint(j);
  dJointDestroy(j);
  side::ForgetJoint(j);
}

void EmptyJointGroup(dJointGroupID g) {
  for (dJointID j : side::GroupJoints(g)) PurgeJoint(j);
  dJointGroupEmpty(g);
  side::ForgetGroupJoints(g);
}

void DestroyJointGroup(dJointGroupID g) {
  for (dJointID j : side::GroupJoints(g)) PurgeJoint(j);
  dJointGroupDestroy(g);
  side::ForgetGroup(g);
  Registry().Remove(g);
}

void DestroyGeom(dGeomID g) {
  std::vector<dGeomID> destroyed;
  CollectDestroyed(g, &destroyed);
  // ODE lets go of the geometry before ForgetGeom frees the mesh data it used.
  dGeomDestroy(g);
  for (dGeomID gone : destroyed) {
    side::ForgetGeom(gone);
    Registry().Remove(gone);
  }
}

}  // namespace fbode

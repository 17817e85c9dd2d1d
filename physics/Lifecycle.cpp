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
  out->push_back(g);
  if (!dGeomIsSpace(g)) return;
  dSpaceID space = reinterpret_cast<dSpaceID>(g);
  if (!dSpaceGetCleanup(space)) return;
  const int count = dSpaceGetNumGeoms(space);
  for (int k = 0; k < count; ++k) CollectDestroyed(dSpaceGetGeom(space, k), out);
}

}  // namespace

void DestroyWorld(dWorldID w) {
  for (void* p : Registry().All(Kind::Body)) {
    dBodyID b = static_cast<dBodyID>(p);
    if (dBodyGetWorld(b) == w) DestroyBody(b);
  }
  for (dJointID j : side::JointsOfWorld(w)) {
    PurgeJoint(j);
    if (side::JointIsGrouped(j)) {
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
  dGeomDestroy(g);
  for (dGeomID gone : destroyed) {
    side::ForgetGeom(gone);
    Registry().Remove(gone);
  }
}

}  // namespace fbode

// The side layer: what the library needs of ODE that Debian's ODE 0.16 lacks, kept beside ODE's
// objects and keyed by them.
//
// - per world: latitude, longitude, altitude, and the simulated time (the sum of the step sizes of
//   the successful step exports);
// - per joint: position by axis and generic parameters by joint type, the contact record of a
//   contact joint that the collision pass made, and the world and group each created joint went to;
// - per joint group: the joints the library put into it, in creation order, with a walking cursor;
// - per geometry: the material number and the contact-surface record (material 0, all values 0
//   until a setter runs), and the triangle-mesh data and copies a mesh geometry owns.
// Entries go when their object goes: the destroy paths (Lifecycle.h) call the Forget functions.
//
// All of it is guarded by the ODE lock; callers hold it.
#pragma once

#include <ode/ode.h>

#include <cstdint>
#include <vector>

namespace fbode {
namespace side {

// Worlds.
void WorldSetLatitude(dWorldID w, dReal v);
dReal WorldGetLatitude(dWorldID w);
void WorldSetLongitude(dWorldID w, dReal v);
dReal WorldGetLongitude(dWorldID w);
void WorldSetAltitude(dWorldID w, dReal v);
dReal WorldGetAltitude(dWorldID w);
dReal WorldGetTime(dWorldID w);
void WorldAddTime(dWorldID w, dReal step);
void ForgetWorld(dWorldID w);

// Joints. Position along or about axis 0, 1 or 2 in the numbering of the joint's parameter groups
// (hinge: angle; slider: position; piston and PR: position, angle; universal and hinge-2: angle 1,
// angle 2; PU: angle 1, angle 2, position; angular motor: the axis angles). False when the joint
// gives none on that axis.
bool JointGetPosition(dJointID j, int axis, dReal* out);
// Generic parameters: true when the joint type has parameters, the code is one of ODE's and the
// axis exists for the type; only then is the typed ODE call made.
bool JointSetParam(dJointID j, int parameter, dReal value);
bool JointGetParam(dJointID j, int parameter, dReal* out);

// The typed calls behind the three above, for one ODE joint type: a caller that runs them every step
// (a motor controller) looks them up once.
struct JointOps {
  int axes;  // parameter groups
  dReal (*getParam)(dJointID, int);
  void (*setParam)(dJointID, int, dReal);
  bool (*position)(dJointID, int axis, dReal* out);  // as JointGetPosition
  // Whether the type takes this parameter number.
  bool Accepts(int parameter) const { return parameter >= 0 && (parameter & 0xff) < dParamsInGroup && (parameter >> 8) < axes; }
};
// The calls of a joint type; null for a type without parameters (contact, null and the others).
const JointOps* JointOpsOf(int type);

// Records a joint the library created in world w, in group g (may be null).
void RecordJoint(dJointID j, dWorldID w, dJointGroupID g);
// Records a contact joint with its contact record.
void RecordContact(dJointID j, dWorldID w, dJointGroupID g, const dContact& contact);
// The contact record the collision pass kept for j, or null.
const dContact* JointGetContactInfo(dJointID j);
bool JointIsGrouped(dJointID j);
// Drops j's records (its group keeps no trace of it).
void ForgetJoint(dJointID j);
// Notes that ODE detached grouped joint j from its destroyed world.
void ClearJointWorld(dJointID j);
// The recorded joints of world w.
std::vector<dJointID> JointsOfWorld(dWorldID w);

// Groups.
int GroupGetNumJoints(dJointGroupID g);
dJointID GroupFrontJoint(dJointGroupID g);
dJointID GroupNextJoint(dJointGroupID g);
std::vector<dJointID> GroupJoints(dJointGroupID g);
// Forgets the group's joints (they are being destroyed with it) and returns them.
std::vector<dJointID> ForgetGroupJoints(dJointGroupID g);
void ForgetGroup(dJointGroupID g);

// Geometries. The contact-surface record of a geometry: mode bits, then the values; mu and mu2 are
// never set by the library (the friction table gives them).
struct Surface {
  int mode = 0;
  double mu = 0, mu2 = 0, bounce = 0, bounceVel = 0, softErp = 0, softCfm = 0;
  double motion1 = 0, motion2 = 0, motionN = 0, slip1 = 0, slip2 = 0;
};
struct GeomRecord {
  int material = 0;
  Surface surface;
};
// The geometry's record, created with the defaults on first use.
GeomRecord& Geom(dGeomID g);
int GeomGetMaterial(dGeomID g);
void GeomSetMaterial(dGeomID g, int material);
// Hands a mesh geometry its data object and the vertex and index copies it reads.
void KeepTriMesh(dGeomID g, dTriMeshDataID data, std::vector<float> vertices, std::vector<int> indices);
// Drops g's records; releases its mesh data. Call after ODE destroyed the geometry.
void ForgetGeom(dGeomID g);

// Counts of live entries, for tests that check nothing is left behind.
size_t EntryCount();

}  // namespace side
}  // namespace fbode

/*
 * Keeps records beside ODE's objects in one shared State and gives uniform access to parameters
 * and positions across joint types. Records are keyed by ODE pointer, and the key is not followed
 * when a record is found or erased, so the Forget functions can run after ODE has destroyed the
 * object. They must run, because a new object at a reused address would otherwise inherit the old
 * record. RecordJoint enters a grouped joint both in its own record and in its group's list, and
 * ForgetGroupJoints clears both. Nothing here locks; callers hold the ODE lock.
 */
#include "physics/OdeSide.h"

#include <memory>
#include <unordered_map>
#include <utility>

namespace fbode {
namespace side {

namespace {

struct WorldRecord {
  dReal latitude = 0, longitude = 0, altitude = 0, time = 0;
};

// A null group means the joint is ungrouped. The world turns null when it is destroyed while the
// joint's group lives on, and contact is filled by RecordContact.
struct JointRecord {
  dWorldID world = nullptr;
  dJointGroupID group = nullptr;
  std::unique_ptr<dContact> contact;
};

struct GroupRecord {
  std::vector<dJointID> joints;
  // Index of the joint that GroupNextJoint returns next.
  size_t cursor = 0;
};

struct MeshRecord {
  dTriMeshDataID data = nullptr;
  std::vector<float> vertices;
  std::vector<int> indices;
};

struct State {
  std::unordered_map<dWorldID, WorldRecord> worlds;
  std::unordered_map<dJointID, JointRecord> joints;
  std::unordered_map<dJointGroupID, GroupRecord> groups;
  std::unordered_map<dGeomID, GeomRecord> geoms;
  std::unordered_map<dGeomID, MeshRecord> meshes;
};

State& S() {
  static State* state = new State;  // never destroyed: exports may run during exit
  return *state;
}

bool NoPosition(dJointID, int, dReal*) { return false; }

// Position on axis 0 only, or on axes 0 and 1, or on axes 0, 1 and 2.
template <dReal (*A)(dJointID)>
bool Position1(dJointID j, int axis, dReal* out) {
  if (axis != 0) return false;
  *out = A(j);
  return true;
}

// An axis without a getter is refused: for a piston, axis 0 is the position, axis 1 the angle, and
// axis 2 finds the null C and returns false, leaving out untouched.
template <dReal (*A)(dJointID), dReal (*B)(dJointID), dReal (*C)(dJointID) = nullptr>
bool Position(dJointID j, int axis, dReal* out) {
  dReal (*const get[3])(dJointID) = {A, B, C};
  if (axis < 0 || axis > 2 || get[axis] == nullptr) return false;
  *out = get[axis](j);
  return true;
}

// The axis count is asked of the joint at each call, so axis 2 is refused on a motor set to two
// axes.
bool AMotorPosition(dJointID j, int axis, dReal* out) {
  if (axis < 0 || axis >= dJointGetAMotorNumAxes(j)) return false;
  *out = dJointGetAMotorAngle(j, axis);
  return true;
}

}  // namespace

void WorldSetLatitude(dWorldID w, dReal v) { S().worlds[w].latitude = v; }
// Reading a world without a record creates one and returns 0, so a read after ForgetWorld brings
// the entry back.
dReal WorldGetLatitude(dWorldID w) { return S().worlds[w].latitude; }
void WorldSetLongitude(dWorldID w, dReal v) { S().worlds[w].longitude = v; }
dReal WorldGetLongitude(dWorldID w) { return S().worlds[w].longitude; }
void WorldSetAltitude(dWorldID w, dReal v) { S().worlds[w].altitude = v; }
dReal WorldGetAltitude(dWorldID w) { return S().worlds[w].altitude; }
dReal WorldGetTime(dWorldID w) { return S().worlds[w].time; }
void WorldAddTime(dWorldID w, dReal step) { S().worlds[w].time += step; }
void ForgetWorld(dWorldID w) { S().worlds.erase(w); }

// The tables are static, so the returned pointer stays valid. Types not listed, contact joints
// among them, give null, which the three accessors below report as false.
const JointOps* JointOpsOf(int type) {
  static const JointOps ball{1, dJointGetBallParam, dJointSetBallParam, NoPosition};
  static const JointOps hinge{1, dJointGetHingeParam, dJointSetHingeParam, Position1<dJointGetHingeAngle>};
  static const JointOps slider{1, dJointGetSliderParam, dJointSetSliderParam, Position1<dJointGetSliderPosition>};
  static const JointOps fixed{1, dJointGetFixedParam, dJointSetFixedParam, NoPosition};
  static const JointOps universal{2, dJointGetUniversalParam, dJointSetUniversalParam,
                                  Position<dJointGetUniversalAngle1, dJointGetUniversalAngle2>};
  static const JointOps hinge2{2, dJointGetHinge2Param, dJointSetHinge2Param,
                               Position<dJointGetHinge2Angle1, dJointGetHinge2Angle2>};
  static const JointOps pr{2, dJointGetPRParam, dJointSetPRParam, Position<dJointGetPRPosition, dJointGetPRAngle>};
  static const JointOps piston{2, dJointGetPistonParam, dJointSetPistonParam,
                               Position<dJointGetPistonPosition, dJointGetPistonAngle>};
  static const JointOps pu{3, dJointGetPUParam, dJointSetPUParam,
                           Position<dJointGetPUAngle1, dJointGetPUAngle2, dJointGetPUPosition>};
  static const JointOps amotor{3, dJointGetAMotorParam, dJointSetAMotorParam, AMotorPosition};
  static const JointOps lmotor{3, dJointGetLMotorParam, dJointSetLMotorParam, NoPosition};
  switch (type) {
    case dJointTypeBall: return &ball;
    case dJointTypeHinge: return &hinge;
    case dJointTypeSlider: return &slider;
    case dJointTypeFixed: return &fixed;
    case dJointTypeUniversal: return &universal;
    case dJointTypeHinge2: return &hinge2;
    case dJointTypePR: return &pr;
    case dJointTypePiston: return &piston;
    case dJointTypePU: return &pu;
    case dJointTypeAMotor: return &amotor;
    case dJointTypeLMotor: return &lmotor;
    default: return nullptr;
  }
}

bool JointGetPosition(dJointID j, int axis, dReal* out) {
  const JointOps* ops = JointOpsOf(dJointGetType(j));
  return ops != nullptr && ops->position(j, axis, out);
}

bool JointSetParam(dJointID j, int parameter, dReal value) {
  const JointOps* ops = JointOpsOf(dJointGetType(j));
  // Refused parameters never reach ODE, and the caller learns of it from the false result.
  if (ops == nullptr || !ops->Accepts(parameter)) return false;
  ops->setParam(j, parameter, value);
  return true;
}

bool JointGetParam(dJointID j, int parameter, dReal* out) {
  const JointOps* ops = JointOpsOf(dJointGetType(j));
  if (ops == nullptr || !ops->Accepts(parameter)) return false;
  *out = ops->getParam(j, parameter);
  return true;
}

// Call this once per joint, since a second call would list it twice in its group. A null group
// adds no list entry.
void RecordJoint(dJointID j, dWorldID w, dJointGroupID g) {
  JointRecord& record = S().joints[j];
  record.world = w;
  record.group = g;
  if (g != nullptr) S().groups[g].joints.push_back(j);
}

void RecordContact(dJointID j, dWorldID w, dJointGroupID g, const dContact& contact) {
  RecordJoint(j, w, g);
  // Keeps a copy, so the caller's contact may go away. It is freed with the joint's record.
  S().joints[j].contact.reset(new dContact(contact));
}

// The pointer belongs to the record and dies with it. An unknown joint and one without a contact
// both give null.
const dContact* JointGetContactInfo(dJointID j) {
  auto it = S().joints.find(j);
  return it == S().joints.end() ? nullptr : it->second.contact.get();
}

bool JointIsGrouped(dJointID j) {
  auto it = S().joints.find(j);
  return it != S().joints.end() && it->second.group != nullptr;
}

// Does not touch a group's list, so grouped joints go through ForgetGroupJoints instead.
void ForgetJoint(dJointID j) { S().joints.erase(j); }

void ClearJointWorld(dJointID j) {
  auto it = S().joints.find(j);
  if (it != S().joints.end()) it->second.world = nullptr;
}

// Returns a copy in no particular order, which lets DestroyWorld erase records while walking it.
std::vector<dJointID> JointsOfWorld(dWorldID w) {
  std::vector<dJointID> out;
  for (const auto& entry : S().joints) {
    if (entry.second.world == w) out.push_back(entry.first);
  }
  return out;
}

int GroupGetNumJoints(dJointGroupID g) {
  auto it = S().groups.find(g);
  return it == S().groups.end() ? 0 : static_cast<int>(it->second.joints.size());
}

// Starts a walk by returning joint 0 and setting the cursor to 1. With two joints, GroupNextJoint
// then gives joint 1 and after that null. The cursor belongs to the group, so two walks over the
// same group disturb each other.
dJointID GroupFrontJoint(dJointGroupID g) {
  auto it = S().groups.find(g);
  if (it == S().groups.end() || it->second.joints.empty()) return nullptr;
  it->second.cursor = 1;
  return it->second.joints.front();
}

dJointID GroupNextJoint(dJointGroupID g) {
  auto it = S().groups.find(g);
  if (it == S().groups.end()) return nullptr;
  GroupRecord& group = it->second;
  if (group.cursor >= group.joints.size()) return nullptr;
  return group.joints[group.cursor++];
}

std::vector<dJointID> GroupJoints(dJointGroupID g) {
  auto it = S().groups.find(g);
  return it == S().groups.end() ? std::vector<dJointID>() : it->second.joints;
}

// Drops the joints' records but keeps the group's own, so an emptied group can be filled again.
// The returned pointers may name joints ODE has already destroyed.
std::vector<dJointID> ForgetGroupJoints(dJointGroupID g) {
  auto it = S().groups.find(g);
  if (it == S().groups.end()) return {};
  std::vector<dJointID> joints = std::move(it->second.joints);
  it->second.joints.clear();
  it->second.cursor = 0;
  for (dJointID j : joints) S().joints.erase(j);
  return joints;
}

void ForgetGroup(dJointGroupID g) {
  // Must precede the erase, because the group's list is what leads to the joint records.
  ForgetGroupJoints(g);
  S().groups.erase(g);
}

// Creates a default record on first use. The reference survives later insertions into the map, but
// not ForgetGeom.
GeomRecord& Geom(dGeomID g) { return S().geoms[g]; }
int GeomGetMaterial(dGeomID g) { return Geom(g).material; }
void GeomSetMaterial(dGeomID g, int material) { Geom(g).material = material; }

// Moving a vector leaves its elements at the same address, so pointers into them that ODE already
// holds stay good, provided the caller moved the arrays in too.
void KeepTriMesh(dGeomID g, dTriMeshDataID data, std::vector<float> vertices, std::vector<int> indices) {
  MeshRecord& mesh = S().meshes[g];
  mesh.data = data;
  mesh.vertices = std::move(vertices);
  mesh.indices = std::move(indices);
}

void ForgetGeom(dGeomID g) {
  S().geoms.erase(g);
  auto it = S().meshes.find(g);
  if (it != S().meshes.end()) {
    // The mesh data goes first, while the arrays it refers to still exist; erasing the record then
    // frees them.
    if (it->second.data != nullptr) dGeomTriMeshDataDestroy(it->second.data);
    S().meshes.erase(it);
  }
}

// Totals all five maps, so a grouped joint counts once, through its own record and not through its
// group's list.
size_t EntryCount() {
  const State& s = S();
  return s.worlds.size() + s.joints.size() + s.groups.size() + s.geoms.size() + s.meshes.size();
}

}  // namespace side
}  // namespace fbode

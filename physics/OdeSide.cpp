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

struct JointRecord {
  dWorldID world = nullptr;
  dJointGroupID group = nullptr;
  std::unique_ptr<dContact> contact;
};

struct GroupRecord {
  std::vector<dJointID> joints;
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

// Number of parameter groups (axes) of each joint type; 0 when the type takes no parameters.
int ParamAxes(int type) {
  switch (type) {
    case dJointTypeBall:
    case dJointTypeHinge:
    case dJointTypeSlider:
    case dJointTypeFixed:
      return 1;
    case dJointTypeUniversal:
    case dJointTypeHinge2:
    case dJointTypePR:
    case dJointTypePiston:
      return 2;
    case dJointTypePU:
    case dJointTypeAMotor:
    case dJointTypeLMotor:
      return 3;
    default:
      return 0;
  }
}

bool ParamAccepted(dJointID j, int parameter) {
  if (parameter < 0) return false;
  const int code = parameter & 0xff;
  const int axis = parameter >> 8;
  return code < dParamsInGroup && axis < ParamAxes(dJointGetType(j));
}

}  // namespace

void WorldSetLatitude(dWorldID w, dReal v) { S().worlds[w].latitude = v; }
dReal WorldGetLatitude(dWorldID w) { return S().worlds[w].latitude; }
void WorldSetLongitude(dWorldID w, dReal v) { S().worlds[w].longitude = v; }
dReal WorldGetLongitude(dWorldID w) { return S().worlds[w].longitude; }
void WorldSetAltitude(dWorldID w, dReal v) { S().worlds[w].altitude = v; }
dReal WorldGetAltitude(dWorldID w) { return S().worlds[w].altitude; }
dReal WorldGetTime(dWorldID w) { return S().worlds[w].time; }
void WorldAddTime(dWorldID w, dReal step) { S().worlds[w].time += step; }
void ForgetWorld(dWorldID w) { S().worlds.erase(w); }

bool JointGetPosition(dJointID j, int axis, dReal* out) {
  switch (dJointGetType(j)) {
    case dJointTypeHinge:
      if (axis != 0) return false;
      *out = dJointGetHingeAngle(j);
      return true;
    case dJointTypeSlider:
      if (axis != 0) return false;
      *out = dJointGetSliderPosition(j);
      return true;
    case dJointTypePiston:
      if (axis == 0) *out = dJointGetPistonPosition(j);
      else if (axis == 1) *out = dJointGetPistonAngle(j);
      else return false;
      return true;
    case dJointTypePR:
      if (axis == 0) *out = dJointGetPRPosition(j);
      else if (axis == 1) *out = dJointGetPRAngle(j);
      else return false;
      return true;
    case dJointTypeUniversal:
      if (axis == 0) *out = dJointGetUniversalAngle1(j);
      else if (axis == 1) *out = dJointGetUniversalAngle2(j);
      else return false;
      return true;
    case dJointTypeHinge2:
      if (axis == 0) *out = dJointGetHinge2Angle1(j);
      else if (axis == 1) *out = dJointGetHinge2Angle2(j);
      else return false;
      return true;
    case dJointTypePU:
      if (axis == 0) *out = dJointGetPUAngle1(j);
      else if (axis == 1) *out = dJointGetPUAngle2(j);
      else if (axis == 2) *out = dJointGetPUPosition(j);
      else return false;
      return true;
    case dJointTypeAMotor:
      if (axis < 0 || axis >= dJointGetAMotorNumAxes(j)) return false;
      *out = dJointGetAMotorAngle(j, axis);
      return true;
    default:
      return false;
  }
}

bool JointSetParam(dJointID j, int parameter, dReal value) {
  if (!ParamAccepted(j, parameter)) return false;
  switch (dJointGetType(j)) {
    case dJointTypeBall: dJointSetBallParam(j, parameter, value); break;
    case dJointTypeHinge: dJointSetHingeParam(j, parameter, value); break;
    case dJointTypeSlider: dJointSetSliderParam(j, parameter, value); break;
    case dJointTypeFixed: dJointSetFixedParam(j, parameter, value); break;
    case dJointTypeUniversal: dJointSetUniversalParam(j, parameter, value); break;
    case dJointTypeHinge2: dJointSetHinge2Param(j, parameter, value); break;
    case dJointTypePR: dJointSetPRParam(j, parameter, value); break;
    case dJointTypePiston: dJointSetPistonParam(j, parameter, value); break;
    case dJointTypePU: dJointSetPUParam(j, parameter, value); break;
    case dJointTypeAMotor: dJointSetAMotorParam(j, parameter, value); break;
    case dJointTypeLMotor: dJointSetLMotorParam(j, parameter, value); break;
    default: return false;
  }
  return true;
}

bool JointGetParam(dJointID j, int parameter, dReal* out) {
  if (!ParamAccepted(j, parameter)) return false;
  switch (dJointGetType(j)) {
    case dJointTypeBall: *out = dJointGetBallParam(j, parameter); break;
    case dJointTypeHinge: *out = dJointGetHingeParam(j, parameter); break;
    case dJointTypeSlider: *out = dJointGetSliderParam(j, parameter); break;
    case dJointTypeFixed: *out = dJointGetFixedParam(j, parameter); break;
    case dJointTypeUniversal: *out = dJointGetUniversalParam(j, parameter); break;
    case dJointTypeHinge2: *out = dJointGetHinge2Param(j, parameter); break;
    case dJointTypePR: *out = dJointGetPRParam(j, parameter); break;
    case dJointTypePiston: *out = dJointGetPistonParam(j, parameter); break;
    case dJointTypePU: *out = dJointGetPUParam(j, parameter); break;
    case dJointTypeAMotor: *out = dJointGetAMotorParam(j, parameter); break;
    case dJointTypeLMotor: *out = dJointGetLMotorParam(j, parameter); break;
    default: return false;
  }
  return true;
}

void RecordJoint(dJointID j, dWorldID w, dJointGroupID g) {
  JointRecord& record = S().joints[j];
  record.world = w;
  record.group = g;
  if (g != nullptr) S().groups[g].joints.push_back(j);
}

void RecordContact(dJointID j, dWorldID w, dJointGroupID g, const dContact& contact) {
  RecordJoint(j, w, g);
  S().joints[j].contact.reset(new dContact(contact));
}

const dContact* JointGetContactInfo(dJointID j) {
  auto it = S().joints.find(j);
  return it == S().joints.end() ? nullptr : it->second.contact.get();
}

bool JointIsGrouped(dJointID j) {
  auto it = S().joints.find(j);
  return it != S().joints.end() && it->second.group != nullptr;
}

void ForgetJoint(dJointID j) { S().joints.erase(j); }

void ClearJointWorld(dJointID j) {
  auto it = S().joints.find(j);
  if (it != S().joints.end()) it->second.world = nullptr;
}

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
  ForgetGroupJoints(g);
  S().groups.erase(g);
}

GeomRecord& Geom(dGeomID g) { return S().geoms[g]; }
int GeomGetMaterial(dGeomID g) { return Geom(g).material; }
void GeomSetMaterial(dGeomID g, int material) { Geom(g).material = material; }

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
    if (it->second.data != nullptr) dGeomTriMeshDataDestroy(it->second.data);
    S().meshes.erase(it);
  }
}

size_t EntryCount() {
  const State& s = S();
  return s.worlds.size() + s.joints.size() + s.groups.size() + s.geoms.size() + s.meshes.size();
}

}  // namespace side
}  // namespace fbode

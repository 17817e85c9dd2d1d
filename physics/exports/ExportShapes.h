// Definitions of the export shapes: each table line (ExportTable.def) becomes a short exported
// function that hands its ODE call, as a captureless lambda, to one shared helper per shape. The
// helpers hold every check and conversion once:
// - they take the ODE lock, find the handle's object of the line's kind (a zero, unknown or
//   wrong-kind id gives kNullArgument) and check the pointers;
// - input arrays are converted before the ODE call, whose status (kShortArray, gODEStatus while an
//   ODE error is pending, ...) skips the call;
// - outputs are captured under the lock and written to the environment's handles after it;
// - ODE errors and anything else thrown become kOdeError (OdeErrors.h).
// Within a lambda the object is `o`; inputs are `x` (a scalar), `v` and `w` (vectors), `m` (a 3x4
// matrix), `a` (by-value arguments), `p` (a parameter number), `i` (an index), `rel`; outputs go
// to `r`. Creators see `wld`, `g` (world, group) or `s` (space).
//
// A family source includes this header, then its table, then physics/exports/UndefShapes.h.
#pragma once

#include <ode/ode.h>

#include <cstdint>

#include "physics/Conveyor.h"
#include "physics/FBODE.h"
#include "physics/HandleRegistry.h"
#include "physics/OdeSide.h"
#include "physics/exports/UndefShapes.h"

namespace fbode {

inline dWorldID AsWorld(void* p) { return static_cast<dWorldID>(p); }
inline dBodyID AsBody(void* p) { return static_cast<dBodyID>(p); }
inline dJointID AsJoint(void* p) { return static_cast<dJointID>(p); }
inline dJointGroupID AsJointGroup(void* p) { return static_cast<dJointGroupID>(p); }
inline dGeomID AsGeom(void* p) { return static_cast<dGeomID>(p); }
inline dSpaceID AsSpace(void* p) { return static_cast<dSpaceID>(p); }
inline dMass* AsMass(void* p) { return static_cast<dMass*>(p); }
inline LinearConveyor* AsConveyor(void* p) { return static_cast<LinearConveyor*>(p); }

inline void CopyN(const dReal* from, double* to, int n) {
  for (int k = 0; k < n; ++k) to[k] = from[k];
}

// Destroys a conveyor: out of gConveyors and the tag table, its body detached while the body still
// carries its tag.
void DestroyConveyor(LinearConveyor* conveyor);

// A user-data word: the environment's int32 stored in a pointer-sized word and read back.
inline void* DataWord(int32_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }
inline int32_t WordOf(void* word) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(word)); }

// ORs the setter's mode bit into the geometry's surface record and stores the value.
void SetSurface(dGeomID g, double side::Surface::*field, int bit, double value);
// Sets a quaternion; when ODE refuses it (a zero quaternion fails its normalisation after it was
// stored), puts the previous one back, so the object stays steppable, and lets the error go on.
using QuaternionGet = void (*)(void*, dReal*);
using QuaternionSet = void (*)(void*, const dReal*);
void SetQuaternionOrKeep(void* o, const double* q, QuaternionGet get, QuaternionSet set);

// The contact point of a contact joint the collision pass made; (0, 0, 0) for any other joint.
void ContactPosition(dJointID j, double* r);
// The id of an object an ODE getter returned, registering it on first sight (a geometry as a space
// when it is one).
uint32_t IdOfFound(void* p, Kind kind);

namespace shape {

using SetD = void (*)(void*, double);
using GetD = double (*)(void*);
using SetI = void (*)(void*, int);
using GetI = int (*)(void*);
using SetV = void (*)(void*, const double*);
using GetV = void (*)(void*, double*);
using SetV2 = void (*)(void*, const double*, const double*);
using ConvV = void (*)(void*, const double*, double*);
using SetP = void (*)(void*, int, double);
using GetP = double (*)(void*, int);
using Get2I = void (*)(void*, int*);
using GetObj = void* (*)(void*);
using GetObjIdx = void* (*)(void*, int);
using GetVIdx = void (*)(void*, int, double*);
using GetIIdx = int (*)(void*, int);
using GetDIdx = double (*)(void*, int);
using SetAxisRel = void (*)(void*, int, int, const double*);
using MakeJoint = dJointID (*)(dWorldID, dJointGroupID);
using MakeGeom = dGeomID (*)(dSpaceID, const double*);

int32_t SetF32(FbHandle h, Kind kind, const float* value, SetD fn);
int32_t GetF32(FbHandle h, Kind kind, float* out, GetD fn);
int32_t SetI32(FbHandle h, Kind kind, const int32_t* value, SetI fn);
int32_t GetI32(FbHandle h, Kind kind, int32_t* out, GetI fn);
int32_t SetBool(FbHandle h, Kind kind, const uint8_t* value, SetI fn);
int32_t GetBool(FbHandle h, Kind kind, uint8_t* out, GetI fn, bool positiveOnly);
int32_t SetVec(FbHandle h, Kind kind, const FbArray* array, int n, SetV fn);
int32_t GetVec(FbHandle h, Kind kind, FbArray* array, int n, GetV fn);
int32_t SetM3(FbHandle h, Kind kind, const FbArray* array, SetV fn);
int32_t GetM3(FbHandle h, Kind kind, FbArray* array, GetV fn);
int32_t Act(FbHandle h, Kind kind, const double* args, SetV fn);
int32_t Destroy(FbHandle h, Kind kind, SetV fn);
int32_t ActVec2(FbHandle h, Kind kind, const FbArray* first, const FbArray* second, SetV2 fn);
int32_t ConvVec(FbHandle h, Kind kind, const FbArray* input, FbArray* output, ConvV fn);
int32_t SetParam(FbHandle h, Kind kind, int32_t parameter, const float* value, SetP fn);
int32_t GetParam(FbHandle h, Kind kind, int32_t parameter, float* out, GetP fn);
int32_t Get2F32(FbHandle h, Kind kind, float* out0, float* out1, GetV fn);
int32_t Get2I32(FbHandle h, Kind kind, int32_t* out0, int32_t* out1, Get2I fn);
int32_t GetObject(FbHandle h, Kind kind, int32_t* out, Kind outKind, GetObj fn);
int32_t GetObjectIdx(FbHandle h, Kind kind, int32_t index, int32_t* out, Kind outKind, GetObjIdx fn);
int32_t GetVecIdx(FbHandle h, Kind kind, int32_t index, FbArray* array, int n, GetVIdx fn);
int32_t GetI32Idx(FbHandle h, Kind kind, int32_t index, int32_t* out, GetIIdx fn);
int32_t GetF32Idx(FbHandle h, Kind kind, int32_t index, float* out, GetDIdx fn);
int32_t SetAxis(FbHandle h, Kind kind, int32_t index, int32_t rel, const FbArray* array, SetAxisRel fn);
int32_t CreateJoint(FbHandle world, FbHandle group, int32_t* out, MakeJoint fn);
int32_t CreateGeom(FbHandle space, const double* args, int32_t* out, MakeGeom fn);

}  // namespace shape
}  // namespace fbode

#define FB_OBJ(K) auto o = ::fbode::As##K(p_); (void)o
#define FB_DEF(N, SIG) FBODE_EXPORT int32_t N SIG

#define FB_SET_F32(N, K, CALL) FB_DEF(N, FB_SIG_SET_F32) { \
  return ::fbode::shape::SetF32(h, ::fbode::Kind::K, value, [](void* p_, double x) { FB_OBJ(K); CALL; }); }
#define FB_GET_F32(N, K, EXPR) FB_DEF(N, FB_SIG_GET_F32) { \
  return ::fbode::shape::GetF32(h, ::fbode::Kind::K, out, [](void* p_) -> double { FB_OBJ(K); return EXPR; }); }
#define FB_SET_I32(N, K, CALL) FB_DEF(N, FB_SIG_SET_I32) { \
  return ::fbode::shape::SetI32(h, ::fbode::Kind::K, value, [](void* p_, int x) { FB_OBJ(K); CALL; }); }
#define FB_GET_I32(N, K, EXPR) FB_DEF(N, FB_SIG_GET_I32) { \
  return ::fbode::shape::GetI32(h, ::fbode::Kind::K, out, [](void* p_) -> int { FB_OBJ(K); return EXPR; }); }
#define FB_SET_BOOL(N, K, CALL) FB_DEF(N, FB_SIG_SET_BOOL) { \
  return ::fbode::shape::SetBool(h, ::fbode::Kind::K, value, [](void* p_, int x) { FB_OBJ(K); CALL; }); }
#define FB_GET_BOOL(N, K, EXPR) FB_DEF(N, FB_SIG_GET_BOOL) { \
  return ::fbode::shape::GetBool(h, ::fbode::Kind::K, out, [](void* p_) -> int { FB_OBJ(K); return EXPR; }, false); }
#define FB_GET_BOOL_POS(N, K, EXPR) FB_DEF(N, FB_SIG_GET_BOOL) { \
  return ::fbode::shape::GetBool(h, ::fbode::Kind::K, out, [](void* p_) -> int { FB_OBJ(K); return EXPR; }, true); }
#define FB_IS_BOOL(N, K, EXPR) FB_DEF(N, FB_SIG_IS_BOOL) { \
  return ::fbode::shape::GetBool(h, ::fbode::Kind::K, out, [](void* p_) -> int { FB_OBJ(K); return EXPR; }, false); }
#define FB_IS_BOOL_POS(N, K, EXPR) FB_DEF(N, FB_SIG_IS_BOOL) { \
  return ::fbode::shape::GetBool(h, ::fbode::Kind::K, out, [](void* p_) -> int { FB_OBJ(K); return EXPR; }, true); }
#define FB_COUNT(N, K, EXPR) FB_DEF(N, FB_SIG_COUNT) { \
  return ::fbode::shape::GetI32(h, ::fbode::Kind::K, out, [](void* p_) -> int { FB_OBJ(K); return EXPR; }); }
#define FB_SET_VEC(N, K, COUNT, CALL) FB_DEF(N, FB_SIG_SET_VEC) { \
  return ::fbode::shape::SetVec(h, ::fbode::Kind::K, array, COUNT, [](void* p_, const double* v) { FB_OBJ(K); CALL; }); }
#define FB_GET_VEC(N, K, COUNT, CALL) FB_DEF(N, FB_SIG_GET_VEC) { \
  return ::fbode::shape::GetVec(h, ::fbode::Kind::K, array, COUNT, [](void* p_, double* r) { FB_OBJ(K); CALL; }); }
#define FB_SET_M3(N, K, CALL) FB_DEF(N, FB_SIG_SET_VEC) { \
  return ::fbode::shape::SetM3(h, ::fbode::Kind::K, array, [](void* p_, const double* m) { FB_OBJ(K); CALL; }); }
#define FB_GET_M3(N, K, CALL) FB_DEF(N, FB_SIG_GET_VEC) { \
  return ::fbode::shape::GetM3(h, ::fbode::Kind::K, array, [](void* p_, double* r) { FB_OBJ(K); CALL; }); }
#define FB_ACT(N, K, CALL) FB_DEF(N, FB_SIG_ACT) { \
  return ::fbode::shape::Act(h, ::fbode::Kind::K, nullptr, [](void* p_, const double*) { FB_OBJ(K); CALL; }); }
#define FB_DESTROY(N, K, CALL) FB_DEF(N, FB_SIG_DESTROY) { \
  return ::fbode::shape::Destroy(h, ::fbode::Kind::K, [](void* p_, const double*) { FB_OBJ(K); CALL; }); }
#define FB_ACT_VEC(N, K, COUNT, CALL) FB_DEF(N, FB_SIG_ACT_VEC) { \
  return ::fbode::shape::SetVec(h, ::fbode::Kind::K, array, COUNT, [](void* p_, const double* v) { FB_OBJ(K); CALL; }); }
#define FB_ACT_M3(N, K, CALL) FB_DEF(N, FB_SIG_ACT_VEC) { \
  return ::fbode::shape::SetM3(h, ::fbode::Kind::K, array, [](void* p_, const double* m) { FB_OBJ(K); CALL; }); }
#define FB_ACT_VEC2(N, K, CALL) FB_DEF(N, FB_SIG_ACT_VEC2) { \
  return ::fbode::shape::ActVec2(h, ::fbode::Kind::K, first, second, \
                                 [](void* p_, const double* v, const double* w) { FB_OBJ(K); CALL; }); }
#define FB_CONV_VEC(N, K, CALL) FB_DEF(N, FB_SIG_CONV_VEC) { \
  return ::fbode::shape::ConvVec(h, ::fbode::Kind::K, input, output, [](void* p_, const double* v, double* r) { FB_OBJ(K); CALL; }); }
#define FB_ACT_ARGS(K, CALL, ...) { const double args_[] = {__VA_ARGS__}; \
  return ::fbode::shape::Act(h, ::fbode::Kind::K, args_, [](void* p_, const double* a) { FB_OBJ(K); CALL; }); }
#define FB_ACT_F1(N, K, CALL) FB_DEF(N, FB_SIG_ACT_F1) FB_ACT_ARGS(K, CALL, a0)
#define FB_ACT_F2(N, K, CALL) FB_DEF(N, FB_SIG_ACT_F2) FB_ACT_ARGS(K, CALL, a0, a1)
#define FB_ACT_F3(N, K, CALL) FB_DEF(N, FB_SIG_ACT_F3) FB_ACT_ARGS(K, CALL, a0, a1, a2)
#define FB_ACT_F4(N, K, CALL) FB_DEF(N, FB_SIG_ACT_F4) FB_ACT_ARGS(K, CALL, a0, a1, a2, a3)
#define FB_ACT_FIFF(N, K, CALL) FB_DEF(N, FB_SIG_ACT_FIFF) FB_ACT_ARGS(K, CALL, a0, static_cast<double>(a1), a2, a3)
#define FB_ACT_II(N, K, CALL) FB_DEF(N, FB_SIG_ACT_II) FB_ACT_ARGS(K, CALL, static_cast<double>(a0), static_cast<double>(a1))
#define FB_ACT_IF(N, K, CALL) FB_DEF(N, FB_SIG_ACT_IF) FB_ACT_ARGS(K, CALL, static_cast<double>(a0), a1)
#define FB_SET_PARAM(N, K, CALL) FB_DEF(N, FB_SIG_SET_PARAM) { \
  return ::fbode::shape::SetParam(h, ::fbode::Kind::K, parameter, value, [](void* p_, int p, double x) { FB_OBJ(K); CALL; }); }
#define FB_GET_PARAM(N, K, EXPR) FB_DEF(N, FB_SIG_GET_PARAM) { \
  return ::fbode::shape::GetParam(h, ::fbode::Kind::K, parameter, out, [](void* p_, int p) -> double { FB_OBJ(K); return EXPR; }); }
#define FB_GET_2F32(N, K, CALL) FB_DEF(N, FB_SIG_GET_2F32) { \
  return ::fbode::shape::Get2F32(h, ::fbode::Kind::K, out0, out1, [](void* p_, double* r) { FB_OBJ(K); CALL; }); }
#define FB_GET_2I32(N, K, CALL) FB_DEF(N, FB_SIG_GET_2I32) { \
  return ::fbode::shape::Get2I32(h, ::fbode::Kind::K, out0, out1, [](void* p_, int* r) { FB_OBJ(K); CALL; }); }
#define FB_GET_OBJ(N, K, OUTKIND, EXPR) FB_DEF(N, FB_SIG_GET_OBJ) { \
  return ::fbode::shape::GetObject(h, ::fbode::Kind::K, out, ::fbode::Kind::OUTKIND, [](void* p_) -> void* { FB_OBJ(K); return EXPR; }); }
#define FB_NEXT_OBJ(N, K, OUTKIND, EXPR) FB_DEF(N, FB_SIG_NEXT_OBJ) { \
  return ::fbode::shape::GetObject(h, ::fbode::Kind::K, out, ::fbode::Kind::OUTKIND, [](void* p_) -> void* { FB_OBJ(K); return EXPR; }); }
#define FB_GET_OBJ_IDX(N, K, OUTKIND, EXPR) FB_DEF(N, FB_SIG_GET_OBJ_IDX) { \
  return ::fbode::shape::GetObjectIdx(h, ::fbode::Kind::K, index, out, ::fbode::Kind::OUTKIND, \
                                      [](void* p_, int i) -> void* { FB_OBJ(K); return EXPR; }); }
#define FB_GET_VEC_IDX(N, K, COUNT, CALL) FB_DEF(N, FB_SIG_GET_VEC_IDX) { \
  return ::fbode::shape::GetVecIdx(h, ::fbode::Kind::K, index, array, COUNT, [](void* p_, int i, double* r) { FB_OBJ(K); CALL; }); }
#define FB_GET_I32_IDX(N, K, EXPR) FB_DEF(N, FB_SIG_GET_I32_IDX) { \
  return ::fbode::shape::GetI32Idx(h, ::fbode::Kind::K, index, out, [](void* p_, int i) -> int { FB_OBJ(K); return EXPR; }); }
#define FB_GET_F32_IDX(N, K, EXPR) FB_DEF(N, FB_SIG_GET_F32_IDX) { \
  return ::fbode::shape::GetF32Idx(h, ::fbode::Kind::K, index, out, [](void* p_, int i) -> double { FB_OBJ(K); return EXPR; }); }
#define FB_SET_AXIS_REL(N, K, CALL) FB_DEF(N, FB_SIG_SET_AXIS_REL) { \
  return ::fbode::shape::SetAxis(h, ::fbode::Kind::K, index, rel, array, \
                                 [](void* p_, int i, int rel, const double* v) { FB_OBJ(K); CALL; }); }
#define FB_CREATE_JOINT(N, CALL) FB_DEF(N, FB_SIG_CREATE_JOINT) { \
  return ::fbode::shape::CreateJoint(world, group, out, [](dWorldID wld, dJointGroupID g) -> dJointID { return CALL; }); }
#define FB_CREATE_GEOM_F1(N, CALL) FB_DEF(N, FB_SIG_CREATE_GEOM_F1) { \
  const double args_[] = {a0}; \
  return ::fbode::shape::CreateGeom(space, args_, out, [](dSpaceID s, const double* a) -> dGeomID { return CALL; }); }
#define FB_CREATE_GEOM_F2(N, CALL) FB_DEF(N, FB_SIG_CREATE_GEOM_F2) { \
  const double args_[] = {a0, a1}; \
  return ::fbode::shape::CreateGeom(space, args_, out, [](dSpaceID s, const double* a) -> dGeomID { return CALL; }); }
#define FB_CUSTOM(N, SIG)

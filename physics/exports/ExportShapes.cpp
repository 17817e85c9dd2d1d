/*
 * Runs one ODE callback on behalf of each exported function that the table macros generate. A
 * helper resolves the handle to an untyped pointer and passes it to fn, which casts it back, so
 * the kind looked up and the cast inside fn must agree. Scalar results are stored while the lock
 * is held; array results go through a local buffer and are written once the guarded block has
 * ended. The helpers keep no state of their own: what lasts between calls is in the registry, in
 * ODE and in the side records.
 */
#include "physics/exports/ExportShapes.h"

#include "physics/EnvArrays.h"
#include "physics/Lifecycle.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"

namespace fbode {

// Mode bits are only added here. Storing a value of 0 still switches the bit on, so ODE then uses
// that 0 instead of ignoring the field.
void SetSurface(dGeomID g, double side::Surface::*field, int bit, double value) {
  side::Surface& surface = side::Geom(g).surface;
  surface.mode |= bit;
  surface.*field = value;
}

// The old value is read before the set, because by the time set throws the object may already hold
// the refused quaternion.
void SetQuaternionOrKeep(void* o, const double* q, QuaternionGet get, QuaternionSet set) {
  dQuaternion old;
  get(o, old);
  try {
    set(o, q);
  } catch (...) {
    // An error while restoring is swallowed, so that the caller sees the one that refused the new
    // value.
    try {
      set(o, old);
    } catch (...) {
    }
    // The inner handler has finished by now, so this rethrows the first exception, not one from
    // the restore.
    throw;
  }
}

void ContactPosition(dJointID j, double* r) {
  const dContact* contact = side::JointGetContactInfo(j);
  for (int k = 0; k < 3; ++k) r[k] = contact != nullptr ? contact->geom.pos[k] : 0.0;
}

// Null gives 0 and registers nothing, so "no object" reaches the environment as id 0. The space
// test is made only for Kind::Geom, since dGeomIsSpace may be asked only of a geometry.
uint32_t IdOfFound(void* p, Kind kind) {
  if (p == nullptr) return 0;
  if (kind == Kind::Geom && dGeomIsSpace(static_cast<dGeomID>(p))) kind = Kind::Space;
  return Registry().IdFor(p, kind);
}

namespace shape {

namespace {

void* Find(FbHandle h, Kind kind) { return Registry().Find(h, kind); }

}  // namespace

int32_t SetF32(FbHandle h, Kind kind, const float* value, SetD fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || value == nullptr) return kNullArgument;
    fn(o, *value);
    return OdeStatus();
  });
}

// ODE's answer is narrowed from double to float, so a value set in double precision inside ODE can
// come back rounded.
int32_t GetF32(FbHandle h, Kind kind, float* out, GetD fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out == nullptr) return kNullArgument;
    *out = static_cast<float>(fn(o));
    return OdeStatus();
  });
}

int32_t SetI32(FbHandle h, Kind kind, const int32_t* value, SetI fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || value == nullptr) return kNullArgument;
    fn(o, *value);
    return OdeStatus();
  });
}

int32_t GetI32(FbHandle h, Kind kind, int32_t* out, GetI fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out == nullptr) return kNullArgument;
    *out = fn(o);
    return OdeStatus();
  });
}

// Any nonzero byte becomes exactly 1 before ODE sees it: 255 is passed on as 1.
int32_t SetBool(FbHandle h, Kind kind, const uint8_t* value, SetI fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || value == nullptr) return kNullArgument;
    fn(o, *value != 0 ? 1 : 0);
    return OdeStatus();
  });
}

// With positiveOnly a negative answer counts as false: -1 gives 0, whereas without it -1 gives 1.
// An answer of 2 gives 1 in both cases.
int32_t GetBool(FbHandle h, Kind kind, uint8_t* out, GetI fn, bool positiveOnly) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out == nullptr) return kNullArgument;
    const int answer = fn(o);
    *out = (positiveOnly ? answer > 0 : answer != 0) ? 1 : 0;
    return OdeStatus();
  });
}

int32_t SetVec(FbHandle h, Kind kind, const FbArray* array, int n, SetV fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr) return kNullArgument;
    // Room for eight values, so n must not exceed 8. Converting into this local first means a bad
    // array leaves the object unchanged.
    double v[8];
    const int32_t status = ArrayToVector(array, v, n);
    if (status != kOk) return status;
    fn(o, v);
    return OdeStatus();
  });
}

int32_t GetVec(FbHandle h, Kind kind, FbArray* array, int n, GetV fn) {
  // Zeroed so that elements fn leaves alone read as 0. Its size limits n to 12, and it lives
  // outside the guarded block because it is read after the lock is released.
  double r[12] = {};
  const int32_t status = Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || array == nullptr) return kNullArgument;
    fn(o, r);
    return kOk;
  });
  // On failure r is not copied out, so the environment's array stays as it was.
  if (status != kOk) return status;
  return VectorToArray(r, array, n);
}

int32_t SetM3(FbHandle h, Kind kind, const FbArray* array, SetV fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr) return kNullArgument;
    // ODE keeps a 3x3 matrix as three rows of four, the fourth of each being padding: row 1,
    // column 0 is element 4, not 3.
    double m[12];
    const int32_t status = ArrayToMatrix3(array, m);
    if (status != kOk) return status;
    fn(o, m);
    return OdeStatus();
  });
}

int32_t GetM3(FbHandle h, Kind kind, FbArray* array, GetV fn) {
  // Uses the same padded layout of three rows of four as SetM3; Matrix3ToArray turns it into the
  // environment's form.
  double r[12] = {};
  const int32_t status = Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || array == nullptr) return kNullArgument;
    fn(o, r);
    return kOk;
  });
  if (status != kOk) return status;
  return Matrix3ToArray(r, array);
}

// args is null for actions without arguments and otherwise points to an array in the calling
// function. fn runs before Act returns, so that array is still alive.
int32_t Act(FbHandle h, Kind kind, const double* args, SetV fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr) return kNullArgument;
    fn(o, args);
    return OdeStatus();
  });
}

int32_t Destroy(FbHandle h, Kind kind, SetV fn) {
  return Guarded([&] {
    OdeLock lock;
    // Unlike the other helpers, an unknown handle is no error here: fn is skipped, so destroying
    // an object that is already gone does no harm.
    if (void* o = Find(h, kind)) fn(o, nullptr);
    return OdeStatus();
  });
}

// Both arrays are converted before fn runs, so a bad second array cannot leave the action half
// done.
int32_t ActVec2(FbHandle h, Kind kind, const FbArray* first, const FbArray* second, SetV2 fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr) return kNullArgument;
    double v[3], w[3];
    int32_t status = ArrayToVector(first, v, 3);
    if (status != kOk) return status;
    status = ArrayToVector(second, w, 3);
    if (status != kOk) return status;
    fn(o, v, w);
    return OdeStatus();
  });
}

// The input is copied to v before anything is written to output, so the same array may serve as
// both.
int32_t ConvVec(FbHandle h, Kind kind, const FbArray* input, FbArray* output, ConvV fn) {
  double r[4] = {};
  const int32_t status = Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr) return kNullArgument;
    double v[3];
    const int32_t converted = ArrayToVector(input, v, 3);
    if (converted != kOk) return converted;
    fn(o, v, r);
    return kOk;
  });
  if (status != kOk) return status;
  return VectorToArray(r, output, 3);
}

// The parameter number goes to fn unchanged; its meaning belongs to the ODE call in the table
// line.
int32_t SetParam(FbHandle h, Kind kind, int32_t parameter, const float* value, SetP fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || value == nullptr) return kNullArgument;
    fn(o, parameter, *value);
    return OdeStatus();
  });
}

int32_t GetParam(FbHandle h, Kind kind, int32_t parameter, float* out, GetP fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out == nullptr) return kNullArgument;
    *out = static_cast<float>(fn(o, parameter));
    return OdeStatus();
  });
}

// Both pointers are checked before fn runs, so a call writes both results or neither.
int32_t Get2F32(FbHandle h, Kind kind, float* out0, float* out1, GetV fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out0 == nullptr || out1 == nullptr) return kNullArgument;
    double r[2] = {};
    fn(o, r);
    *out0 = static_cast<float>(r[0]);
    *out1 = static_cast<float>(r[1]);
    return OdeStatus();
  });
}

int32_t Get2I32(FbHandle h, Kind kind, int32_t* out0, int32_t* out1, Get2I fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out0 == nullptr || out1 == nullptr) return kNullArgument;
    // fn fills plain ints, zeroed first, so a callback that sets only one of them still yields a
    // defined pair.
    int r[2] = {};
    fn(o, r);
    *out0 = r[0];
    *out1 = r[1];
    return OdeStatus();
  });
}

// outKind tells the registry what fn returns, as the pointer carries no type. When fn returns
// null, out becomes 0 and the call still succeeds.
int32_t GetObject(FbHandle h, Kind kind, int32_t* out, Kind outKind, GetObj fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out == nullptr) return kNullArgument;
    *out = static_cast<int32_t>(IdOfFound(fn(o), outKind));
    return OdeStatus();
  });
}

int32_t GetObjectIdx(FbHandle h, Kind kind, int32_t index, int32_t* out, Kind outKind, GetObjIdx fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out == nullptr) return kNullArgument;
    *out = static_cast<int32_t>(IdOfFound(fn(o, index), outKind));
    return OdeStatus();
  });
}

int32_t GetVecIdx(FbHandle h, Kind kind, int32_t index, FbArray* array, int n, GetVIdx fn) {
  // Four elements hold a whole dVector3 including its padding; n must not exceed 4.
  double r[4] = {};
  const int32_t status = Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || array == nullptr) return kNullArgument;
    fn(o, index, r);
    return kOk;
  });
  if (status != kOk) return status;
  return VectorToArray(r, array, n);
}

int32_t GetI32Idx(FbHandle h, Kind kind, int32_t index, int32_t* out, GetIIdx fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out == nullptr) return kNullArgument;
    *out = fn(o, index);
    return OdeStatus();
  });
}

int32_t GetF32Idx(FbHandle h, Kind kind, int32_t index, float* out, GetDIdx fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr || out == nullptr) return kNullArgument;
    *out = static_cast<float>(fn(o, index));
    return OdeStatus();
  });
}

// index and rel are handed to fn as given; only the axis is converted, and a failed conversion
// skips the call.
int32_t SetAxis(FbHandle h, Kind kind, int32_t index, int32_t rel, const FbArray* array, SetAxisRel fn) {
  return Guarded([&] {
    OdeLock lock;
    void* o = Find(h, kind);
    if (o == nullptr) return kNullArgument;
    double v[3];
    const int32_t status = ArrayToVector(array, v, 3);
    if (status != kOk) return status;
    fn(o, index, rel, v);
    return OdeStatus();
  });
}

int32_t CreateJoint(FbHandle world, FbHandle group, int32_t* out, MakeJoint fn) {
  return Guarded([&] {
    OdeLock lock;
    dWorldID w = AsWorld(Find(world, Kind::World));
    dJointGroupID g = AsJointGroup(Find(group, Kind::JointGroup));
    // Group 0 means a joint outside any group and is allowed; a nonzero id that finds no group is
    // refused rather than treated as 0.
    if (w == nullptr || out == nullptr || (group != 0 && g == nullptr)) return kNullArgument;
    dJointID j = fn(w, g);
    // Notes the joint's world and group beside ODE before the joint gets its id; g is null for a
    // joint without a group.
    side::RecordJoint(j, w, g);
    *out = static_cast<int32_t>(RegisterNew(j));
    return OdeStatus();
  });
}

int32_t CreateGeom(FbHandle space, const double* args, int32_t* out, MakeGeom fn) {
  return Guarded([&] {
    OdeLock lock;
    dSpaceID s = AsSpace(Find(space, Kind::Space));
    // Space 0 makes a geometry outside any space, while a nonzero id that is not a space is
    // refused before fn creates anything.
    if (out == nullptr || (space != 0 && s == nullptr)) return kNullArgument;
    dGeomID g = fn(s, args);
    *out = static_cast<int32_t>(RegisterNew(g));
    return OdeStatus();
  });
}

}  // namespace shape
}  // namespace fbode

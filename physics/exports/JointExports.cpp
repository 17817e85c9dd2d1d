// Operations valid for a joint of any type.
#include "physics/Lifecycle.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/Joint.def"
#include "physics/exports/UndefShapes.h"

FBODE_EXPORT int32_t JTAttach(FbHandle joint, FbHandle body1, FbHandle body2) {
  return Guarded([&] {
    OdeLock lock;
    dJointID j = AsJoint(Registry().Find(joint, Kind::Joint));
    // A zero body is the static environment; a non-zero id must name a live body.
    dBodyID b1 = AsBody(Registry().Find(body1, Kind::Body));
    dBodyID b2 = AsBody(Registry().Find(body2, Kind::Body));
    if (j == nullptr || (body1 != 0 && b1 == nullptr) || (body2 != 0 && b2 == nullptr)) return kNullArgument;
    dJointAttach(j, b1, b2);
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t JTSetFeedback(FbHandle joint, void* feedback) {
  return Guarded([&] {
    OdeLock lock;
    dJointID j = AsJoint(Registry().Find(joint, Kind::Joint));
    if (j == nullptr || feedback == nullptr) return kNullArgument;
    void* old = dJointGetFeedback(j);
    // Registered before ODE gets it: a full table refuses the record, and the joint keeps what it
    // had, so ODE never writes into a record its caller may free after the refusal.
    Registry().IdFor(feedback, Kind::Feedback);
    dJointSetFeedback(j, static_cast<dJointFeedback*>(feedback));
    if (old != nullptr && old != feedback) Registry().Remove(old);
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t JTGetFeedback(FbHandle joint, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dJointID j = AsJoint(Registry().Find(joint, Kind::Joint));
    if (j == nullptr || out == nullptr) return kNullArgument;
    *out = static_cast<int32_t>(Registry().IdFor(dJointGetFeedback(j), Kind::Feedback));
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t JTSetParam(FbHandle joint, int32_t parameter, float value) {
  return Guarded([&] {
    OdeLock lock;
    dJointID j = AsJoint(Registry().Find(joint, Kind::Joint));
    if (j == nullptr) return kNullArgument;
    if (!side::JointSetParam(j, parameter, value)) return kParamRefused;
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t JTGetParam(FbHandle joint, int32_t parameter, float* out) {
  return Guarded([&] {
    OdeLock lock;
    dJointID j = AsJoint(Registry().Find(joint, Kind::Joint));
    if (j == nullptr || out == nullptr) return kNullArgument;
    dReal value = 0;
    if (!side::JointGetParam(j, parameter, &value)) return kParamRefused;
    *out = static_cast<float>(value);
    return OdeStatus();
  });
}

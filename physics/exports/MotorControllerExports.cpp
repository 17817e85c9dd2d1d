// Motor controllers.
#include <memory>

#include "physics/ObjectLists.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/PidMotorController.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

namespace fbode {

// An unchecked cast: the pointer must come from a registry lookup of Kind::MotorController, which
// returns null for an id of another kind.
inline PidMotorController* AsMotorController(void* p) { return static_cast<PidMotorController*>(p); }

// The order matters: the controller leaves the list and the registry before it is deleted, so
// neither is left with a pointer to freed memory.
void DestroyMotorController(PidMotorController* controller) {
  gMotorControllers.RemoveFirst(controller);
  Registry().Remove(controller);
  delete controller;
}

}  // namespace fbode

using namespace fbode;

#include "physics/exports/MotorController.def"
#include "physics/exports/UndefShapes.h"

namespace {

using GainSetter = void (PidMotorController::*)(double);

// A gain below zero, or not a number, is refused and changes nothing.
int32_t SetGain(FbHandle controller, const float* gain, GainSetter set) {
  // One body for the three gains, with the setter passed as a member pointer, so they share the
  // same checks.
  return Guarded([&] {
    OdeLock lock;
    PidMotorController* c = AsMotorController(Registry().Find(controller, Kind::MotorController));
    if (c == nullptr || gain == nullptr) return kNullArgument;
    // Written as a negation because a comparison with NaN is false: *gain < 0 would let NaN
    // through. Zero is accepted and switches that term off.
    if (!(*gain >= 0)) return kBadGain;
    (c->*set)(*gain);
    return OdeStatus();
  });
}

}  // namespace

// The world may be any id: the controller runs after the steps of the world it names.
FBODE_EXPORT int32_t MCCreate(FbHandle world, int32_t* out) {
  return Guarded([&] {
    if (out == nullptr) return kNullArgument;
    // The unique_ptr frees the controller if registration throws, and at that point the list
    // doesn't know it yet.
    auto controller = std::make_unique<PidMotorController>(world);
    {
      // The lock covers the registration only and is released before the list is touched.
      OdeLock lock;
      *out = static_cast<int32_t>(Registry().Add(controller.get(), Kind::MotorController));
    }
    // Appended last, so the list only receives controllers that already have an id. The raw
    // pointer is then freed by DestroyMotorController.
    gMotorControllers.Append(controller.release());
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t MCSetPIDLoopRate(FbHandle controller, int32_t, const int32_t* rate) {
  return Guarded([&] {
    OdeLock lock;
    PidMotorController* c = AsMotorController(Registry().Find(controller, Kind::MotorController));
    if (c == nullptr || rate == nullptr) return kNullArgument;
    // Unlike a gain, a rate of 0 is refused too. Both refusals share the same status.
    if (*rate <= 0) return kBadGain;
    c->SetLoopRate(*rate);
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t MCSetKp(FbHandle controller, int32_t, const float* gain) {
  return SetGain(controller, gain, &PidMotorController::SetKp);
}

FBODE_EXPORT int32_t MCSetKi(FbHandle controller, int32_t, const float* gain) {
  return SetGain(controller, gain, &PidMotorController::SetKi);
}

FBODE_EXPORT int32_t MCSetKd(FbHandle controller, int32_t, const float* gain) {
  return SetGain(controller, gain, &PidMotorController::SetKd);
}

FBODE_EXPORT int32_t MCAddJoint(FbHandle controller, FbHandle joint, int32_t axis, float ratio) {
  return Guarded([&] {
    OdeLock lock;
    PidMotorController* c = AsMotorController(Registry().Find(controller, Kind::MotorController));
    dJointID j = static_cast<dJointID>(Registry().Find(joint, Kind::Joint));
    if (c == nullptr || j == nullptr) return kNullArgument;
    // The controller is given the joint's id, not its pointer, along with the type read here while
    // the joint is known to be live.
    c->AddJoint(joint, dJointGetType(j), axis, ratio);
    return OdeStatus();
  });
}

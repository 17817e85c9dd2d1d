// Springs.
#include <memory>

#include "physics/JointSprings.h"
#include "physics/ObjectLists.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

namespace fbode {

inline JointSpring* AsSpring(void* p) { return static_cast<JointSpring*>(p); }

// The list and the registry both hold the bare pointer, so both must let go of it before the
// delete, or a later step or handle lookup could reach freed memory.
void DestroySpring(JointSpring* spring) {
  gSprings.RemoveFirst(spring);
  Registry().Remove(spring);
  delete spring;
}

}  // namespace fbode

using namespace fbode;

#include "physics/exports/Springs.def"
#include "physics/exports/UndefShapes.h"

namespace {

// Registers a new spring, which acts from the next step on.
int32_t AddSpring(std::unique_ptr<JointSpring> spring, int32_t* out) {
  *out = static_cast<int32_t>(Registry().Add(spring.get(), Kind::Spring));
  // Until this release the unique_ptr still owns the spring, so an exception from the registry's
  // Add frees it. From here on DestroySpring has to delete it.
  gSprings.Append(spring.release());
  return OdeStatus();
}

}  // namespace

FBODE_EXPORT int32_t PistonSpringCreate(FbHandle joint, float rest, float stiffness, float damping, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    if (out == nullptr || Registry().Find(joint, Kind::Joint) == nullptr) return kNullArgument;
    return AddSpring(std::make_unique<PistonSpring>(joint, rest, stiffness, damping), out);
  });
}

FBODE_EXPORT int32_t HingeSpringCreate(FbHandle joint, float rest, float stiffness, float damping, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dJointID j = static_cast<dJointID>(Registry().Find(joint, Kind::Joint));
    if (out == nullptr || j == nullptr) return kNullArgument;
    // The hinge angle can be read from a hinge joint only, so a joint of another type starts from
    // 0. The spring itself is given the joint's handle, not the pointer j.
    const double start = dJointGetType(j) == dJointTypeHinge ? dJointGetHingeAngle(j) : 0.0;
    return AddSpring(std::make_unique<HingeSpring>(joint, rest, stiffness, damping, start), out);
  });
}

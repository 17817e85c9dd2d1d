// Bodies.
#include <memory>

#include "physics/EnvArrays.h"
#include "physics/Lifecycle.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/Body.def"
#include "physics/exports/UndefShapes.h"

// The result pointer is checked before dBodyCreate runs, so a null out leaves no body behind in
// the world without an id to reach it by.
FBODE_EXPORT int32_t BodyCreate(int32_t* out, FbHandle world) {
  return Guarded([&] {
    OdeLock lock;
    dWorldID w = AsWorld(Registry().Find(world, Kind::World));
    if (out == nullptr || w == nullptr) return kNullArgument;
    *out = static_cast<int32_t>(RegisterNew(dBodyCreate(w)));
    return OdeStatus();
  });
}

// The integer itself is stored in the body's pointer-sized word, not the address of value, so
// value need not outlive the call. A stored 0 is a null word, which LinearConveyorCreate takes as
// a body that carries no data.
FBODE_EXPORT int32_t BodySetData(FbHandle body, int32_t, const int32_t* value) {
  return Guarded([&] {
    OdeLock lock;
    dBodyID b = AsBody(Registry().Find(body, Kind::Body));
    if (b == nullptr || value == nullptr) return kNullArgument;
    dBodySetData(b, DataWord(*value));  // replaces a conveyor's tag: the body stops acting as a belt
    return OdeStatus();
  });
}

// Reverses BodySetData by narrowing the word back to 32 bits: -1 is widened with its sign when
// stored and reads back as -1.
FBODE_EXPORT int32_t BodyGetData(FbHandle body, int32_t, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dBodyID b = AsBody(Registry().Find(body, Kind::Body));
    if (b == nullptr || out == nullptr) return kNullArgument;
    // A conveyor body's word holds the conveyor's tag; the environment sees the conveyor's id.
    Conveyor* conveyor = FindConveyor(b);
    *out = conveyor != nullptr ? static_cast<int32_t>(conveyor->GetTag().self) : WordOf(dBodyGetData(b));
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t BodyGetFiniteRotationAxis(FbHandle body, int32_t, FbArray* out) {
  dVector3 axis = {0, 0, 0, 0};
  const int32_t status = Guarded([&] {
    OdeLock lock;
    dBodyID b = AsBody(Registry().Find(body, Kind::Body));
    if (b == nullptr || out == nullptr) return kNullArgument;
    dBodyGetFiniteRotationAxis(b, axis);
    // This kOk says only that axis was filled. A pending ODE error is reported by the OdeStatus
    // call at the end, after the array has been written.
    return kOk;
  });
  if (status != kOk) return status;
  VectorToArray(axis, out, 3);
  return OdeStatus();
}

FBODE_EXPORT int32_t BodySetMass(FbHandle body, int32_t, const int32_t* mass) {
  return Guarded([&] {
    OdeLock lock;
    dBodyID b = AsBody(Registry().Find(body, Kind::Body));
    if (b == nullptr || mass == nullptr) return kNullArgument;
    // The mass arrives as a pointer to its handle, so it can be looked up only after the null
    // check above. An unknown mass leaves the body as it was.
    dMass* m = AsMass(Registry().Find(static_cast<uint32_t>(*mass), Kind::Mass));
    if (m == nullptr) return kNullArgument;
    dBodySetMass(b, m);
    return OdeStatus();
  });
}

// Registers a new mass object on each call, holding a copy of the body's mass. Changing that
// object does not alter the body until it is passed to BodySetMass.
FBODE_EXPORT int32_t BodyGetMass(FbHandle body, int32_t, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dBodyID b = AsBody(Registry().Find(body, Kind::Body));
    if (b == nullptr || out == nullptr) return kNullArgument;
    auto m = std::make_unique<dMass>();
    dMassSetZero(m.get());
    dBodyGetMass(b, m.get());
    *out = static_cast<int32_t>(Registry().Add(m.get(), Kind::Mass));
    // Ownership is given up only after the registry has taken the pointer; if Add throws, the
    // unique_ptr still frees the mass.
    m.release();
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t BodyIsConnectedTo(FbHandle body, FbHandle other, uint8_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dBodyID b1 = AsBody(Registry().Find(body, Kind::Body));
    dBodyID b2 = AsBody(Registry().Find(other, Kind::Body));
    if (b1 == nullptr || b2 == nullptr || out == nullptr) return kNullArgument;
    *out = dAreConnected(b1, b2) != 0 ? 1 : 0;
    return OdeStatus();
  });
}

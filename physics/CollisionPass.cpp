#include "physics/CollisionPass.h"

#include <ode/ode.h>

#include <exception>
#include <vector>

#include "physics/Conveyor.h"
#include "physics/FrictionTable.h"
#include "physics/HandleRegistry.h"
#include "physics/ObjectLists.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/OdeSide.h"
#include "physics/Status.h"

namespace fbode {

namespace {

constexpr int kMaxContacts = 64;

struct CollisionData {
  dWorldID world;
  dJointGroupID group;
  uint32_t worldId;
  uint32_t groupId;
  // What a callback threw. It must not unwind through ODE's collision loop, which would leave the
  // space locked for good (and a locked space ends the host when it is destroyed), so the pass
  // stops making contacts and rethrows it once ODE has returned.
  std::exception_ptr error;
};

double Mean(double a, double b) { return (a + b) * 0.5; }

CollideSensor* SensorOf(dGeomID g) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(dGeomGetData(g));
  if (id == 0 || id > UINT32_MAX) return nullptr;
  return static_cast<CollideSensor*>(Registry().Find(static_cast<uint32_t>(id), Kind::CollideSensor));
}

void Collide(CollisionData& pass, dGeomID o1, dGeomID o2);

void NearCallback(void* data, dGeomID o1, dGeomID o2) {
  CollisionData& pass = *static_cast<CollisionData*>(data);
  if (pass.error) return;
  try {
    Collide(pass, o1, o2);
  } catch (...) {
    pass.error = std::current_exception();
  }
}

void Collide(CollisionData& pass, dGeomID o1, dGeomID o2) {
  void* data = &pass;
  if (dGeomIsSpace(o1) || dGeomIsSpace(o2)) {
    dSpaceCollide2(o1, o2, data, NearCallback);
    return;
  }
  dBodyID b1 = dGeomGetBody(o1);
  dBodyID b2 = dGeomGetBody(o2);
  if (b1 != nullptr && b2 != nullptr && dAreConnectedExcluding(b1, b2, dJointTypeContact)) return;

  side::GeomRecord& r1 = side::Geom(o1);
  side::GeomRecord& r2 = side::Geom(o2);
  side::Surface& s1 = r1.surface;
  side::Surface& s2 = r2.surface;
  Conveyor* conv1 = b1 != nullptr ? FindConveyor(b1) : nullptr;
  Conveyor* conv2 = b2 != nullptr ? FindConveyor(b2) : nullptr;
  if (conv1 != nullptr) s1.mode |= dContactFDir1 | dContactMotion1;
  if (conv2 != nullptr) s2.mode |= dContactFDir1 | dContactMotion1;

  dSurfaceParameters surface = {};
  // The table's entry is a Coulomb coefficient: without the approximation bits ODE would take mu as
  // a force limit per contact, so heavier boxes would slide farther. Every contact record therefore
  // carries these bits (0x7000) over the OR of the two surfaces' modes; no export shows the mode.
  surface.mode = s1.mode | s2.mode | dContactApprox1;
  // A belt's bits stay in its geometry's record after the belt went; only a belt writes a direction.
  if (conv1 == nullptr && conv2 == nullptr) surface.mode &= ~dContactFDir1;
  surface.mu = surface.mu2 = Friction(r1.material, r2.material);
  surface.bounce = Mean(s1.bounce, s2.bounce);
  surface.bounce_vel = Mean(s1.bounceVel, s2.bounceVel);
  surface.soft_erp = Mean(s1.softErp, s2.softErp);
  surface.soft_cfm = Mean(s1.softCfm, s2.softCfm);
  surface.motion1 = Mean(s1.motion1, s2.motion1);
  surface.motion2 = Mean(s1.motion2, s2.motion2);
  surface.motionN = Mean(s1.motionN, s2.motionN);
  surface.slip1 = Mean(s1.slip1, s2.slip1);
  surface.slip2 = Mean(s1.slip2, s2.slip2);

  dContact contacts[kMaxContacts];
  const int n = dCollide(o1, o2, kMaxContacts, &contacts[0].geom, sizeof(dContact));
  if (n <= 0) return;
  for (int k = 0; k < n; ++k) {
    contacts[k].surface = surface;
    for (dReal& c : contacts[k].fdir1) c = 0;
  }

  CollideSensor* sensor = SensorOf(o1);
  if (sensor == nullptr) sensor = SensorOf(o2);
  // dJointAttach stores a pair without a first body the other way round, (b2, none), and turns
  // only the normal for it: the friction direction must then be given for b2 as the first body.
  const bool reversed = b1 == nullptr && b2 != nullptr;
  for (int k = 0; k < n; ++k) {
    dContact& contact = contacts[k];
    if (conv1 != nullptr || conv2 != nullptr) {
      double speedA = s1.motion1, speedB = s2.motion2;
      double dirA[4] = {0, 0, 0, 0}, dirB[4] = {0, 0, 0, 0};
      if (conv1 != nullptr) conv1->ContactMotion(contact.geom, dirA, &speedA);
      if (conv2 != nullptr) conv2->ContactMotion(contact.geom, dirB, &speedB);
      contact.surface.motion1 = speedB + speedA;
      // ODE drives the joint's first body relative to its second (v1 - v2 = motion1 along fdir1).
      // So a belt's surface moving along d drags the other body along d when the belt is the
      // second body, and must enter as -d when it is the first.
      for (int c = 0; c < 3; ++c) {
        contact.fdir1[c] = reversed ? dirA[c] - dirB[c] : dirB[c] - dirA[c];
      }
      contact.fdir1[3] = 0;
      // Two belts whose surfaces run the same way at the contact, or a belt without a geometry,
      // leave no direction: ODE would refuse to normalise it, so that contact takes ODE's own first
      // friction direction and keeps its motion. Belts turned through float32 inputs cancel only
      // to rounding, which must not pass for a direction.
      const double length = dCalcVectorLength3(contact.fdir1);
      if (length < 1e-6 || !dSafeNormalize3(contact.fdir1)) {
        contact.surface.mode &= ~dContactFDir1;
        for (dReal& c : contact.fdir1) c = 0;
      }
    }
    if (sensor != nullptr) {
      sensor->OnContact(pass.worldId, pass.groupId, contact);
    } else {
      dJointID j = dJointCreateContact(pass.world, pass.group, &contact);
      side::RecordContact(j, pass.world, pass.group, contact);
      dJointAttach(j, b1, b2);
    }
  }
}

CollisionData MakeData(uint32_t world, uint32_t group) {
  CollisionData data;
  data.world = static_cast<dWorldID>(Registry().Find(world, Kind::World));
  data.group = static_cast<dJointGroupID>(Registry().Find(group, Kind::JointGroup));
  data.worldId = data.world != nullptr ? world : 0;
  data.groupId = data.group != nullptr ? group : 0;
  return data;
}

// The ids of space and of its sub-spaces, depth first.
void CollectSpaces(dSpaceID space, std::vector<uint32_t>* out) {
  out->push_back(Registry().IdOf(space));
  const int count = dSpaceGetNumGeoms(space);
  for (int k = 0; k < count; ++k) {
    dGeomID g = dSpaceGetGeom(space, k);
    if (dGeomIsSpace(g)) CollectSpaces(reinterpret_cast<dSpaceID>(g), out);
  }
}

// Holds the data locks of the sensors entered, and leaves them in the same order.
class SensorLocks {
 public:
  void Enter(CollideSensor* sensor) {
    sensor->LockData();
    held_.push_back(sensor);
  }
  const std::vector<CollideSensor*>& Held() const { return held_; }
  ~SensorLocks() {
    for (CollideSensor* sensor : held_) sensor->UnlockData();
  }

 private:
  std::vector<CollideSensor*> held_;
};

}  // namespace

int32_t CollideSpace(uint32_t space, uint32_t world, uint32_t group) {
  return Guarded([&] {
    std::vector<uint32_t> spaces;
    {
      OdeLock lock;
      dSpaceID s = static_cast<dSpaceID>(Registry().Find(space, Kind::Space));
      if (s == nullptr) return kNullArgument;
      CollectSpaces(s, &spaces);
    }
    // The sensors' data locks are taken without the ODE lock: it is always the innermost.
    SensorLocks locks;
    for (uint32_t id : spaces) {
      for (CollideSensor* sensor : gCollideSensors.Items()) {
        if (sensor->Space() == id) locks.Enter(sensor);
      }
    }
    for (CollideSensor* sensor : locks.Held()) sensor->ResetContacts();
    {
      OdeLock lock;
      dSpaceID s = static_cast<dSpaceID>(Registry().Find(space, Kind::Space));
      if (s == nullptr) return kNullArgument;
      CollisionData data = MakeData(world, group);
      dSpaceCollide(s, &data, NearCallback);
      if (data.error) std::rethrow_exception(data.error);
    }
    return OdeStatus();
  });
}

int32_t CollideGeoms(uint32_t geom1, uint32_t world, uint32_t group, uint32_t geom2) {
  return Guarded([&] {
    OdeLock lock;
    dGeomID g1 = static_cast<dGeomID>(Registry().Find(geom1, Kind::Geom));
    dGeomID g2 = static_cast<dGeomID>(Registry().Find(geom2, Kind::Geom));
    if (g1 == nullptr || g2 == nullptr) return kNullArgument;
    CollisionData data = MakeData(world, group);
    dSpaceCollide2(g1, g2, &data, NearCallback);
    if (data.error) std::rethrow_exception(data.error);
    return OdeStatus();
  });
}

}  // namespace fbode

// Real ODE scenes through the probe build of FBODE (the module plus a few exports that reach the
// object lists, the registry and the contact records): the collision pass with the friction table,
// surfaces and conveyors, the calls into the object lists, and object lifetimes.
#define FBODE_TEST_USE_PROBE 1

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>

#include "FbodeHarness.h"
#include "physics/ObjectLists.h"

namespace fbode_test {
namespace {

#define P(name, type) (::fbode_test::Symbol<type>(#name))
#define ProbeContact P(FbodeProbeContact, bool (*)(uint32_t, dContact*))
#define ProbeRegistrySize P(FbodeProbeRegistrySize, size_t (*)())
#define ProbeSideEntries P(FbodeProbeSideEntries, size_t (*)())

// The contacts the group holds after a pass, through the library's own enumeration.
std::vector<dContact> Contacts(FbHandle group) {
  std::vector<dContact> out;
  int32_t joint = 0;
  for (F(JGFrontJoint)(group, &joint); joint != 0; F(JGNextJoint)(group, &joint)) {
    dContact contact;
    if (ProbeContact(static_cast<uint32_t>(joint), &contact)) out.push_back(contact);
  }
  return out;
}

void SetTable(int32_t rows, int32_t columns, std::vector<float> values) {
  FbArray table = Mat(rows, columns, values);
  F(newFrictionCoefficients)(&table);
  Dispose(table);
}

void SetMaterial(FbHandle geom, int32_t material) { F(GMSetMaterial)(geom, 0, &material); }

TEST(FbodeCollision, FrictionComesFromTheTableAndSurfacesAreMeans) {
  Scene scene;
  FbHandle box = 0;
  scene.Box(0, 0, 0.45f, 1, 1, &box);
  const FbHandle plane = scene.Ground();
  SetMaterial(box, 7);  // outside any table
  F(GMCollide)(box, scene.world, scene.group, plane);
  for (const dContact& c : Contacts(scene.group)) EXPECT_EQ(c.surface.mu, 1.0);
  F(JGEmpty)(scene.group);

  SetTable(3, 3, {0.0f, 0.1f, 0.2f, 1.0f, 1.1f, 1.2f, 2.0f, 2.1f, 2.2f});
  SetMaterial(box, 1);
  SetMaterial(plane, 2);
  const float low = 0.2f, high = 0.6f;
  F(GMSetBounce)(box, 0, &low);
  F(GMSetBounce)(plane, 0, &high);
  F(GMCollide)(box, scene.world, scene.group, plane);
  std::vector<dContact> contacts = Contacts(scene.group);
  ASSERT_FALSE(contacts.empty());
  for (const dContact& c : contacts) {
    EXPECT_FLOAT_EQ(c.surface.mu, 1.2f);  // table[1][2], not table[2][1]
    EXPECT_FLOAT_EQ(c.surface.mu2, 1.2f);
    EXPECT_NEAR(c.surface.bounce, 0.4, 1e-6);
    EXPECT_TRUE(c.surface.mode & dContactBounce);
  }
  F(JGEmpty)(scene.group);

  FbArray wrong = Mat(2, 3, {9, 9, 9, 9, 9, 9});
  EXPECT_EQ(F(newFrictionCoefficients)(&wrong), fbode::kNotSquare);
  Dispose(wrong);
  F(GMCollide)(box, scene.world, scene.group, plane);
  for (const dContact& c : Contacts(scene.group)) EXPECT_FLOAT_EQ(c.surface.mu, 1.2f);
  F(JGEmpty)(scene.group);
}

TEST(FbodeCollision, TheTableEntryIsACoulombCoefficient) {
  // A box sliding on the ground slows at mu * g whatever its mass.
  struct Case {
    float mass;
    float mu;
  };
  const Case cases[] = {{1, 0.5f}, {10, 0.5f}, {1, 0.2f}};
  for (const Case& c : cases) {
    Scene scene;
    scene.Ground();
    SetTable(1, 1, {c.mu});
    const FbHandle box = scene.Box(0, 0, 0.5f, 1, c.mass);
    for (int k = 0; k < 20; ++k) scene.Tick();  // settle
    Arrays a;
    F(BodySetLinearVel)(box, 0, a.V({3, 0, 0}));
    const int steps = 20;
    for (int k = 0; k < steps; ++k) scene.Tick();
    FbArray* velocity = a.Out();
    F(BodyGetLinearVel)(box, 0, velocity);
    const float slowing = (3 - Elements(*velocity)[0]) / (steps * 0.01f);
    EXPECT_NEAR(slowing, c.mu * 9.81f, 0.1f * c.mu * 9.81f) << "mass " << c.mass << " mu " << c.mu;
  }
}

TEST(FbodeCollision, EverySurfaceSetterSetsItsModeBit) {
  Scene scene;
  struct Case {
    const char* what;
    decltype(&GMSetBounce) set;
    decltype(&GMGetBounce) get;
    int bit;
  };
  const Case cases[] = {
      {"bounce", F(GMSetBounce), F(GMGetBounce), dContactBounce},
      {"bounce velocity", F(GMSetBounceVel), F(GMGetBounceVel), 0},
      {"soft ERP", F(GMSetSoftERP), F(GMGetSoftERP), dContactSoftERP},
      {"soft CFM", F(GMSetSoftCFM), F(GMGetSoftCFM), dContactSoftCFM},
      {"motion 1", F(GMSetMotion1), F(GMGetMotion1), dContactMotion1},
      {"motion 2", F(GMSetMotion2), F(GMGetMotion2), dContactMotion2},
      {"motion N", F(GMSetMotionN), F(GMGetMotionN), dContactMotionN},
      {"slip 1", F(GMSetSlip1), F(GMGetSlip1), dContactSlip1},
      {"slip 2", F(GMSetSlip2), F(GMGetSlip2), dContactSlip2},
  };
  int32_t sphere;
  F(SPHCreate)(0, 1, &sphere);
  for (const Case& c : cases) {
    int32_t box;
    FbArray sides = Vec({1, 1, 1});
    F(BXCreate)(0, &sides, &box);
    Dispose(sides);
    const float value = 0.5f;
    EXPECT_EQ(c.set(static_cast<FbHandle>(box), 0, &value), 0) << c.what;
    float read = 0;
    EXPECT_EQ(c.get(static_cast<FbHandle>(box), 0, &read), 0) << c.what;
    EXPECT_EQ(read, 0.5f) << c.what;
    F(GMCollide)(static_cast<FbHandle>(box), scene.world, scene.group, static_cast<FbHandle>(sphere));
    const std::vector<dContact> contacts = Contacts(scene.group);
    ASSERT_FALSE(contacts.empty()) << c.what;
    EXPECT_EQ(contacts[0].surface.mode, c.bit | dContactApprox1) << c.what;
    F(JGEmpty)(scene.group);
    F(GMDestroy)(static_cast<FbHandle>(box));
  }
  F(GMDestroy)(static_cast<FbHandle>(sphere));
}

TEST(FbodeCollision, BodiesJoinedByANonContactJointDoNotCollide) {
  Scene scene;
  const FbHandle a = scene.Box(0, 0, 0), b = scene.Box(0.5f, 0, 0);
  int32_t contactCount = 0;
  F(SPCollide)(scene.space, scene.world, scene.group);
  F(JGGetNumJoints)(scene.group, &contactCount);
  EXPECT_GT(contactCount, 0);  // joined by contact joints only: they still collide
  F(SPCollide)(scene.space, scene.world, scene.group);
  int32_t again = 0;
  F(JGGetNumJoints)(scene.group, &again);
  EXPECT_EQ(again, 2 * contactCount);
  F(JGEmpty)(scene.group);

  int32_t hinge;
  F(HJCreate)(scene.world, 0, &hinge);
  F(JTAttach)(static_cast<FbHandle>(hinge), a, b);
  F(SPCollide)(scene.space, scene.world, scene.group);
  F(JGGetNumJoints)(scene.group, &contactCount);
  EXPECT_EQ(contactCount, 0);
  F(JTDestroy)(static_cast<FbHandle>(hinge));
}

// A conveyor body: a kinematic slab whose frame is turned a quarter about z (unless asked not to),
// so its local x is the world's y.
struct Belt {
  FbHandle body = 0, geom = 0, conveyor = 0;
  Belt(Scene& scene, float speed, bool turned = true, int quarters = 1) {
    body = scene.Box(0, 0, 0, 1, 1, &geom);
    FbArray sides = Vec({4, 4, 1});
    F(BXSetLength)(geom, 0, &sides);
    Dispose(sides);
    if (turned) {
      const float half = static_cast<float>(quarters * M_PI / 4);
      FbArray quarter = Vec({std::cos(half), 0, 0, std::sin(half)});
      F(BodySetQuaternion)(body, 0, &quarter);
      Dispose(quarter);
    }
    F(BodySetKinematic)(body);
    int32_t id = 0;
    EXPECT_EQ(F(LinearConveyorCreate)(body, geom, &id), 0);
    conveyor = static_cast<FbHandle>(id);
    F(ConveyorSetVelocity)(conveyor, 0, &speed);
  }
};

TEST(FbodeConveyor, ContactsGetTheBeltMotionAboveAndBelow) {
  Scene scene;
  Belt belt(scene, 2);
  float speed = 0;
  F(ConveyorGetVelocity)(belt.conveyor, 0, &speed);
  EXPECT_EQ(speed, 2.0f);
  FbHandle above = 0, below = 0;
  scene.Box(0, 0, 0.95f, 1, 1, &above);
  scene.Box(0, 0, -0.95f, 1, 1, &below);
  for (FbHandle box : {above, below}) {
    F(GMCollide)(belt.geom, scene.world, scene.group, box);
    const std::vector<dContact> contacts = Contacts(scene.group);
    ASSERT_FALSE(contacts.empty());
    // The belt is the pair's first body, so its direction enters reversed (see the pass).
    const double sign = box == above ? -1 : 1;
    for (const dContact& c : contacts) {
      EXPECT_EQ(c.surface.mode & (dContactFDir1 | dContactMotion1), dContactFDir1 | dContactMotion1);
      EXPECT_NEAR(c.surface.motion1, 2.0, 1e-9);
      EXPECT_NEAR(c.fdir1[0], 0, 1e-6);
      EXPECT_NEAR(c.fdir1[1], sign, 1e-6);
      EXPECT_NEAR(c.fdir1[2], 0, 1e-6);
    }
    F(JGEmpty)(scene.group);
  }
  F(ConveyorDestroy)(belt.conveyor);
}

TEST(FbodeConveyor, ABoxOnABeltMovesAlongItAndADroppedBoxComesToRest) {
  Scene scene;
  scene.Ground();
  Belt belt(scene, 1);
  SetTable(1, 1, {1.0f});
  FbArray high = Vec({0, 0, 10});
  F(BodySetPosition)(belt.body, 0, &high);  // the belt floats, away from the ground
  Dispose(high);
  const FbHandle rider = scene.Box(0, 0, 10.95f, 0.5f);
  const FbHandle dropped = scene.Box(20, 0, 3);
  for (int k = 0; k < 300; ++k) scene.Tick();
  const std::vector<float> ridden = scene.Position(rider);
  EXPECT_GT(std::fabs(ridden[1]), 1.0f);  // carried along the belt's world y axis
  EXPECT_NEAR(ridden[0], 0.0f, 0.05f);
  const std::vector<float> rest = scene.Position(dropped);
  EXPECT_NEAR(rest[2], 0.5f, 0.05f);
  FbArray velocity = nullptr;
  F(BodyGetLinearVel)(dropped, 0, &velocity);
  for (float v : Elements(velocity)) EXPECT_NEAR(v, 0.0f, 0.01f);
  Dispose(velocity);
  F(ConveyorDestroy)(belt.conveyor);
}

TEST(FbodeConveyor, ABeltCarriesAlongItsLocalXWhicheverGeometryComesFirst) {
  struct Case {
    const char* what;
    bool beltFirst;
    bool turned;
    float along[2];  // the belt's local +x in the world
  };
  const Case cases[] = {
      {"belt created first", true, false, {1, 0}},
      {"box created first", false, false, {1, 0}},
      {"belt created first, turned a quarter", true, true, {0, 1}},
      {"box created first, turned a quarter", false, true, {0, 1}},
  };
  for (const Case& c : cases) {
    Scene scene;
    FbHandle rider = 0;
    if (!c.beltFirst) rider = scene.Box(0, 0, 0.75f, 0.5f);
    Belt belt(scene, 1, c.turned);
    if (c.beltFirst) rider = scene.Box(0, 0, 0.75f, 0.5f);
    for (int k = 0; k < 100; ++k) scene.Tick();
    const std::vector<float> p = scene.Position(rider);
    const float forward = p[0] * c.along[0] + p[1] * c.along[1];
    const float sideways = p[0] * c.along[1] - p[1] * c.along[0];
    EXPECT_GT(forward, 0.5f) << c.what;  // about 1 m in 1 s at 1 m/s
    EXPECT_NEAR(sideways, 0.0f, 0.05f) << c.what;
    F(ConveyorDestroy)(belt.conveyor);
  }
}

TEST(FbodeConveyor, ABeltBodyOnGroundWithoutABodyDrivesItselfAlongItsLocalXInEveryPairOrder) {
  // The belt's lower side runs back along its local -x against the ground, so the belt body moves
  // along +x. With no body on the ground's side, ODE keeps the pair the other way round when the
  // ground comes first.
  enum class Pair { kSpace, kBeltFirst, kGroundFirst };
  struct Case {
    bool plane;  // else a static box
    Pair pair;
    bool turned;
  };
  std::vector<Case> cases;
  for (bool plane : {true, false}) {
    for (Pair pair : {Pair::kSpace, Pair::kBeltFirst, Pair::kGroundFirst}) {
      for (bool turned : {false, true}) cases.push_back({plane, pair, turned});
    }
  }
  for (const Case& c : cases) {
    const std::string what = std::string(c.plane ? "plane" : "static box") +
                             (c.pair == Pair::kSpace       ? ", space pass"
                              : c.pair == Pair::kBeltFirst ? ", belt first"
                                                           : ", ground first") +
                             (c.turned ? ", turned a quarter" : "");
    Scene scene;
    FbHandle ground = 0;
    if (c.plane) {
      ground = scene.Ground();
    } else {
      int32_t box;
      FbArray sides = Vec({10, 10, 1});
      F(BXCreate)(scene.space, &sides, &box);
      Dispose(sides);
      ground = static_cast<FbHandle>(box);
      FbArray below = Vec({0, 0, -0.5f});
      F(GMSetPosition)(ground, 0, &below);
      Dispose(below);
    }
    FbHandle geom = 0;
    const FbHandle body = scene.Box(0, 0, 0.1f, 1, 1, &geom);
    FbArray slab = Vec({2, 2, 0.2f});
    F(BXSetLength)(geom, 0, &slab);
    Dispose(slab);
    if (c.turned) {
      const float half = static_cast<float>(M_PI / 4);
      FbArray quarter = Vec({std::cos(half), 0, 0, std::sin(half)});
      F(BodySetQuaternion)(body, 0, &quarter);
      Dispose(quarter);
    }
    int32_t id = 0;
    ASSERT_EQ(F(LinearConveyorCreate)(body, geom, &id), 0);
    const FbHandle conveyor = static_cast<FbHandle>(id);
    const float speed = 1;
    F(ConveyorSetVelocity)(conveyor, 0, &speed);
    for (int k = 0; k < 100; ++k) {
      if (c.pair == Pair::kSpace) F(SPCollide)(scene.space, scene.world, scene.group);
      if (c.pair == Pair::kBeltFirst) F(GMCollide)(geom, scene.world, scene.group, ground);
      if (c.pair == Pair::kGroundFirst) F(GMCollide)(ground, scene.world, scene.group, geom);
      F(WorldStep)(scene.world, 0.01f);
      F(JGEmpty)(scene.group);
    }
    const std::vector<float> p = scene.Position(body);
    // The belt's local +x in the world.
    const float along[2] = {c.turned ? 0.0f : 1.0f, c.turned ? 1.0f : 0.0f};
    const float forward = p[0] * along[0] + p[1] * along[1];
    const float sideways = p[0] * along[1] - p[1] * along[0];
    EXPECT_GT(forward, 0.5f) << what;  // about 0.95 m in 1 s at 1 m/s
    EXPECT_NEAR(sideways, 0.0f, 0.05f) << what;
    F(ConveyorDestroy)(conveyor);
  }
}

// Fills the stack below the caller with a pattern, so that a contact field the pass leaves
// unwritten shows up in the next call instead of holding what an earlier pass left there.
__attribute__((noinline)) void DirtyStack() {
  volatile unsigned char junk[256 * 1024];
  for (size_t k = 0; k < sizeof junk; ++k) junk[k] = 0x55;
}

TEST(FbodeConveyor, ContactsAfterTheBeltWentCarryAWholeFrictionDirection) {
  // The belt's mode bits stay in its geometry's record; its later contacts must not hand ODE a
  // first friction direction that nothing wrote.
  struct Case {
    const char* what;
    std::function<void(const Belt&)> detach;
  };
  const int32_t five = 5;
  const Case cases[] = {
      {"conveyor destroyed", [](const Belt& b) { F(ConveyorDestroy)(b.conveyor); }},
      {"data set on the body", [&](const Belt& b) { F(BodySetData)(b.body, 0, &five); }},
  };
  for (const Case& c : cases) {
    Scene scene;
    Belt belt(scene, 2);
    FbHandle box = 0;
    scene.Box(0, 0, 0.95f, 1, 1, &box);
    F(GMCollide)(box, scene.world, scene.group, belt.geom);  // the belt sets its bits
    F(JGEmpty)(scene.group);
    c.detach(belt);
    for (int pass = 0; pass < 2; ++pass) {
      DirtyStack();
      if (pass == 0) F(GMCollide)(box, scene.world, scene.group, belt.geom);
      if (pass == 1) F(GMCollide)(belt.geom, scene.world, scene.group, box);
      const std::vector<dContact> contacts = Contacts(scene.group);
      ASSERT_FALSE(contacts.empty()) << c.what;
      for (const dContact& contact : contacts) {
        if (!(contact.surface.mode & dContactFDir1)) continue;
        const dReal* d = contact.fdir1;
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-6) << c.what;
      }
      F(JGEmpty)(scene.group);
    }
    F(ConveyorDestroy)(belt.conveyor);  // a stale id when the case destroyed it: refused harmlessly
  }
}

TEST(FbodeConveyor, OnlyTheLibrarysTagMakesABelt) {
  Scene scene;
  FbHandle box = 0;
  scene.Box(0, 0, 0.95f, 1, 1, &box);

  // Data set to 5 on a conveyor body detaches the belt; the pass never reads through it.
  Belt detached(scene, 2);
  const int32_t five = 5;
  F(BodySetData)(detached.body, 0, &five);
  EXPECT_EQ(F(GMCollide)(detached.geom, scene.world, scene.group, box), 0);
  for (const dContact& c : Contacts(scene.group)) EXPECT_FALSE(c.surface.mode & dContactMotion1);
  F(JGEmpty)(scene.group);
  int32_t data = 0;
  F(BodyGetData)(detached.body, 0, &data);
  EXPECT_EQ(data, 5);

  // A body that carried data before keeps it, and its conveyor never acts.
  FbHandle plainGeom = 0;
  const FbHandle plain = scene.Box(0, 0, 0, 1, 1, &plainGeom);
  F(BodySetData)(plain, 0, &five);
  int32_t conveyor = 0;
  F(LinearConveyorCreate)(plain, plainGeom, &conveyor);
  F(GMCollide)(plainGeom, scene.world, scene.group, box);
  for (const dContact& c : Contacts(scene.group)) EXPECT_FALSE(c.surface.mode & dContactMotion1);
  F(JGEmpty)(scene.group);
  F(BodyGetData)(plain, 0, &data);
  EXPECT_EQ(data, 5);

  // A belt without its geometry gives no direction: the contact keeps its motion, no ODE error.
  Belt frameless(scene, 2);
  int32_t contactGeom;
  FbArray sides = Vec({4, 4, 1});
  F(BXCreate)(0, &sides, &contactGeom);
  Dispose(sides);
  const int32_t bodyId = static_cast<int32_t>(frameless.body);
  F(GMSetBody)(static_cast<FbHandle>(contactGeom), 0, &bodyId);
  F(GMDestroy)(frameless.geom);
  EXPECT_EQ(F(GMCollide)(static_cast<FbHandle>(contactGeom), scene.world, scene.group, box), 0);
  const std::vector<dContact> contacts = Contacts(scene.group);
  ASSERT_FALSE(contacts.empty());
  for (const dContact& c : contacts) {
    EXPECT_FALSE(c.surface.mode & dContactFDir1);
    EXPECT_TRUE(c.surface.mode & dContactMotion1);
  }
  F(JGEmpty)(scene.group);

  F(ConveyorDestroy)(frameless.conveyor);
  F(BodyGetData)(frameless.body, 0, &data);
  EXPECT_EQ(data, 0);  // the destroyed conveyor's tag no longer marks the body
  for (FbHandle c : {detached.conveyor, static_cast<FbHandle>(conveyor)}) F(ConveyorDestroy)(c);
  F(GMDestroy)(static_cast<FbHandle>(contactGeom));
}

TEST(FbodeConveyor, BeltsFacingEachOtherAddUpAndCancelWithoutAnOdeError) {
  struct Case {
    const char* what;
    int upperQuarters;  // the upper belt's turn about z; the lower one is turned a quarter
    bool direction;
  };
  const Case cases[] = {
      // The lower belt's upper side runs along +y, the upper belt's lower side along -y: the upper
      // body moves along +y relative to the lower one, at both speeds.
      {"turned alike", 1, true},
      // Turned half a turn more, both surfaces run along +y at the contact and the directions cancel.
      {"turned opposite", 3, false},
  };
  for (const Case& c : cases) {
    Scene scene;
    Belt lower(scene, 1);
    Belt upper(scene, 1, true, c.upperQuarters);
    FbArray up = Vec({0, 0, 0.95f});
    F(BodySetPosition)(upper.body, 0, &up);
    Dispose(up);
    EXPECT_EQ(F(GMCollide)(lower.geom, scene.world, scene.group, upper.geom), 0) << c.what;
    const std::vector<dContact> contacts = Contacts(scene.group);
    ASSERT_FALSE(contacts.empty()) << c.what;
    for (const dContact& contact : contacts) {
      EXPECT_EQ((contact.surface.mode & dContactFDir1) != 0, c.direction) << c.what;
      EXPECT_NEAR(contact.surface.motion1, 2.0, 1e-9) << c.what;
      if (c.direction) {
        EXPECT_NEAR(contact.fdir1[1], -1.0, 1e-6) << c.what;  // v1 - v2 = -2 along y
      }
    }
    F(JGEmpty)(scene.group);
    for (FbHandle conveyor : {lower.conveyor, upper.conveyor}) F(ConveyorDestroy)(conveyor);
  }
}

// Small test objects in the lists the step and the pass walk.
struct TestSpring : fbode::Spring {
  int calls = 0;
  void PreStep(double) override { ++calls; }
};
struct TestStepSensor : fbode::StepSensor {
  uint32_t world;
  int calls = 0;
  explicit TestStepSensor(uint32_t w) : world(w) {}
  uint32_t World() const override { return world; }
  void OnWorldStep(double) override { ++calls; }
};
struct TestController : fbode::MotorController {
  uint32_t world;
  int calls = 0;
  explicit TestController(uint32_t w) : world(w) {}
  uint32_t World() const override { return world; }
  void AfterStep(float) override { ++calls; }
};
struct TestCollideSensor : fbode::CollideSensor {
  uint32_t space;
  std::mutex data;
  bool locked = false;
  int resets = 0, contacts = 0, contactsUnlocked = 0;
  explicit TestCollideSensor(uint32_t s) : space(s) {}
  uint32_t Space() const override { return space; }
  void LockData() override {
    data.lock();
    locked = true;
  }
  void UnlockData() override {
    locked = false;
    data.unlock();
  }
  void ResetContacts() override { ++resets; }
  void OnContact(uint32_t, uint32_t, const dContact&) override {
    ++contacts;
    if (!locked) ++contactsUnlocked;
  }
};

TEST(FbodeLists, StepCallsSpringsEverywhereAndTheRestPerWorld) {
  Scene a, b;
  TestSpring spring;
  TestStepSensor sensorA(a.world), sensorB(b.world);
  TestController controllerA(a.world);
  P(FbodeProbeAddSpring, void (*)(fbode::Spring*))(&spring);
  P(FbodeProbeAddStepSensor, void (*)(fbode::StepSensor*))(&sensorA);
  P(FbodeProbeAddStepSensor, void (*)(fbode::StepSensor*))(&sensorB);
  P(FbodeProbeAddMotorController, void (*)(fbode::MotorController*))(&controllerA);
  EXPECT_EQ(F(WorldStep)(0, 0.01f), kNullArgument);
  EXPECT_EQ(spring.calls, 0);
  for (int k = 0; k < 3; ++k) {
    F(WorldStep)(a.world, 0.01f);
    F(WorldQuickStep)(b.world, 0.01f);
  }
  EXPECT_EQ(spring.calls, 6);
  EXPECT_EQ(sensorA.calls, 3);
  EXPECT_EQ(sensorB.calls, 3);
  EXPECT_EQ(controllerA.calls, 3);
  P(FbodeProbeClearLists, void (*)())();
}

TEST(FbodeLists, CollisionSensorsTakeTheirContactsUnderTheirLock) {
  Scene scene;
  int32_t inner;
  F(SSPCreate)(scene.space, &inner);
  TestCollideSensor sensor(static_cast<uint32_t>(inner));
  const uint32_t sensorId = P(FbodeProbeAddCollideSensor, uint32_t (*)(fbode::CollideSensor*))(&sensor);
  FbHandle watched = 0;
  scene.Box(0, 0, 0.45f, 1, 1, &watched);
  F(SPRemove)(scene.space, watched);
  F(SPAdd)(static_cast<FbHandle>(inner), watched);
  P(FbodeProbeSetGeomSensor, int32_t (*)(uint32_t, uint32_t))(watched, sensorId);
  const FbHandle ground = scene.Ground();

  EXPECT_EQ(F(SPCollide)(scene.space, scene.world, scene.group), 0);
  EXPECT_EQ(sensor.resets, 1);
  EXPECT_GT(sensor.contacts, 0);
  EXPECT_EQ(sensor.contactsUnlocked, 0);
  EXPECT_FALSE(sensor.locked);
  int32_t joints = -1;
  F(JGGetNumJoints)(scene.group, &joints);
  EXPECT_EQ(joints, 0);  // the sensor's contacts make no joints

  const int before = sensor.contacts;
  F(GMCollide)(watched, scene.world, scene.group, ground);
  EXPECT_GT(sensor.contacts, before);
  EXPECT_GT(sensor.contactsUnlocked, 0);  // GMCollide takes no lock and resets nothing
  EXPECT_EQ(sensor.resets, 1);
  P(FbodeProbeClearLists, void (*)())();
}

TEST(FbodeLifetime, CreateDestroyCyclesLeaveNothingBehind) {
  F(InitODE)();
  Scene scene;
  scene.Ground();
  using Cycle = std::function<void()>;
  const FbHandle w = scene.world;
  auto joint = [&](decltype(&HJCreate) create, FbHandle group) {
    int32_t j;
    create(w, group, &j);
    F(JTDestroy)(static_cast<FbHandle>(j));
  };
  const Cycle cycles[] = {
      [&] { int32_t x; F(WorldCreate)(&x); F(WorldDestroy)(static_cast<FbHandle>(x)); },
      [&] { int32_t x, m; F(BodyCreate)(&x, w); F(BodyGetMass)(static_cast<FbHandle>(x), 0, &m);
            F(MassDestroy)(static_cast<FbHandle>(m)); F(BodyDestroy)(static_cast<FbHandle>(x)); },
      [&] { int32_t x; F(JGCreate)(&x); F(HJCreate)(w, static_cast<FbHandle>(x), nullptr);
            int32_t j; F(BJCreate)(w, static_cast<FbHandle>(x), &j); F(JGDestroy)(static_cast<FbHandle>(x)); },
      [&] { joint(F(BJCreate), 0); joint(F(HJCreate), 0); joint(F(SJCreate), 0); joint(F(UJCreate), 0);
            joint(F(H2JCreate), 0); joint(F(PRJCreate), 0); joint(F(PUJCreate), 0); joint(F(PJCreate), 0);
            joint(F(FJCreate), 0); joint(F(NJCreate), 0); joint(F(AMJCreate), 0); joint(F(LMJCreate), 0); },
      [&] { int32_t s, g, c, r; F(SSPCreate)(scene.space, &s); F(SPHCreate)(static_cast<FbHandle>(s), 1, &g);
            F(CLCreate)(static_cast<FbHandle>(s), 1, 1, &c); F(RACreate)(static_cast<FbHandle>(s), 1, &r);
            F(SPDestroy)(static_cast<FbHandle>(s)); },
      [&] { FbArray v = Vec({0, 0, 0, 1, 0, 0, 0, 1, 0}); FbArray i = Vec({0, 0, 0});
            const int32_t n = 3; std::memset(*i + 4, 0, 12); std::memcpy(*i, &n, 4);
            const int32_t idx[3] = {0, 1, 2}; std::memcpy(*i + 4, idx, 12);
            int32_t mesh; F(TriMeshCreate)(0, &v, &i, &mesh); Dispose(v); Dispose(i);
            F(GMDestroy)(static_cast<FbHandle>(mesh)); },
      [&] { FbHandle g; FbHandle b = scene.Box(0, 0, 0.45f, 1, 1, &g); int32_t c;
            F(LinearConveyorCreate)(b, g, &c); scene.Tick(); int32_t j;
            F(SPCollide)(scene.space, w, scene.group); F(JGFrontJoint)(scene.group, &j); F(JGEmpty)(scene.group);
            F(ConveyorDestroy)(static_cast<FbHandle>(c)); F(GMDestroy)(g); F(BodyDestroy)(b); },
  };
  for (const Cycle& cycle : cycles) {
    cycle();  // the first run may leave records of the scene's own objects (its time, the ground's surface)
    const size_t registry = ProbeRegistrySize();
    const size_t side = ProbeSideEntries();
    const size_t handles = Runtime().LiveHandles();
    for (int k = 0; k < 10000; ++k) cycle();
    EXPECT_EQ(ProbeRegistrySize(), registry);
    EXPECT_EQ(ProbeSideEntries(), side);
    EXPECT_EQ(Runtime().LiveHandles(), handles);
  }
  EXPECT_EQ(F(InitODE)(), 0);
}

TEST(FbodeLifetime, AStaleIdStaysRefusedThroughManyCreateDestroyCycles) {
  Scene scene;
  int32_t stale = 0;
  F(BodyCreate)(&stale, scene.world);
  F(BodyDestroy)(static_cast<FbHandle>(stale));
  // Well past the point where an 8-bit generation over a short reuse queue came round again.
  int aliased = 0;
  for (int k = 0; k < 70000 && aliased == 0; ++k) {
    int32_t body = 0;
    F(BodyCreate)(&body, scene.world);
    if (body == stale) aliased = k + 1;
    F(BodyDestroy)(static_cast<FbHandle>(body));
  }
  EXPECT_EQ(aliased, 0) << "a new body got the stale id after " << aliased << " cycles";
  Arrays a;
  EXPECT_EQ(F(BodySetPosition)(static_cast<FbHandle>(stale), 0, a.V({1, 2, 3})), kNullArgument);
}

TEST(FbodeLifetime, ForbiddenDestructionOrdersNeverCrash) {
  Scene* scene = new Scene;
  FbHandle geom = 0;
  const FbHandle body = scene->Box(0, 0, 0.45f, 1, 1, &geom);
  scene->Ground();
  int32_t conveyor, hinge, contact = 0;
  F(LinearConveyorCreate)(body, geom, &conveyor);
  F(HJCreate)(scene->world, 0, &hinge);
  F(JTAttach)(static_cast<FbHandle>(hinge), body, 0);
  F(SPCollide)(scene->space, scene->world, scene->group);
  F(JGFrontJoint)(scene->group, &contact);
  ASSERT_NE(contact, 0);

  F(WorldDestroy)(scene->world);  // bodies and joints go; geometries and the group stay
  Arrays a;
  EXPECT_EQ(F(BodySetPosition)(body, 0, a.V({0, 0, 1})), kNullArgument);
  EXPECT_EQ(F(JTAttach)(static_cast<FbHandle>(hinge), 0, 0), kNullArgument);
  EXPECT_EQ(F(JTAttach)(static_cast<FbHandle>(contact), 0, 0), kNullArgument);
  FbArray* position = a.Out();
  EXPECT_EQ(F(GMGetPosition)(geom, 0, position), 0);
  int32_t owner = -1;
  EXPECT_EQ(F(GMGetBody)(geom, 0, &owner), 0);
  EXPECT_EQ(owner, 0);
  // The box still touches the ground: contacts without a world are ODE's error, and the space stays
  // usable (an error unwinding through ODE's pass would leave it locked).
  EXPECT_EQ(F(SPCollide)(scene->space, 0, scene->group), kOdeError);
  EXPECT_EQ(F(InitODE)(), 0);
  EXPECT_EQ(F(ConveyorDestroy)(static_cast<FbHandle>(conveyor)), 0);
  F(JGEmpty)(scene->group);

  F(SPSetCleanup)(scene->space, 0, reinterpret_cast<const uint8_t*>("\1"));
  F(SPDestroy)(scene->space);
  EXPECT_EQ(F(GMGetPosition)(geom, 0, position), kNullArgument);  // cleaned up with its space
  F(JGDestroy)(scene->group);
  scene->world = scene->space = scene->group = 0;
  delete scene;
  EXPECT_EQ(F(InitODE)(), 0);
}

}  // namespace
}  // namespace fbode_test

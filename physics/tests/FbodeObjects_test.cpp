// Worlds, bodies, masses, joints and joint groups, geometries, shapes and rays.
#include <cmath>
#include <functional>

#include "FbodeHarness.h"

namespace fbode_test {
namespace {

// Runs a getter that fills a new array, copies the elements into a vector and disposes of the
// array, so callers can compare a result inline without holding a handle. The getter comes in as a
// callable because each caller binds its own object.
std::vector<float> Get3(std::function<int32_t(FbArray*)> get) {
  FbArray out = nullptr;
  EXPECT_EQ(get(&out), 0);
  std::vector<float> v = Elements(out);
  Dispose(out);
  return v;
}

TEST(FbodeWorld, SideValuesAndTimeArePerWorld) {
  Scene a, b;
  // Both values are exact in binary floating point, which lets the reads below use EXPECT_EQ
  // without a tolerance.
  const float latitude = 47.5f, step = 0.25f;
  F(WorldSetLatitude)(a.world, 0, &latitude);
  F(WorldStep)(a.world, step);
  F(WorldQuickStep)(a.world, step);
  F(WorldStep)(b.world, step);
  float read = 0;
  F(WorldGetLatitude)(a.world, 0, &read);
  EXPECT_EQ(read, 47.5f);
  F(WorldGetLatitude)(b.world, 0, &read);
  EXPECT_EQ(read, 0.0f);
  // Both kinds of step advance the same clock: world a took one WorldStep and one WorldQuickStep,
  // 0.25 + 0.25 = 0.5, while b took a single step.
  F(WorldGetTime)(a.world, 0, &read);
  EXPECT_EQ(read, 0.5f);
  F(WorldGetTime)(b.world, 0, &read);
  EXPECT_EQ(read, 0.25f);
  EXPECT_EQ(F(WorldStep)(0, step), kNullArgument);

  FbArray force = nullptr;
  // The force is the impulse divided by the step length, so (1, 2, 3) over 0.5 gives (2, 4, 6).
  EXPECT_EQ(F(WorldImpulseToForce)(a.world, 0.5f, 1, 2, 3, &force), 0);
  EXPECT_EQ(Elements(force), (std::vector<float>{2, 4, 6}));
  Dispose(force);
}

TEST(FbodeBody, CreationAndPointConversions) {
  Scene scene;
  int32_t out = 0;
  EXPECT_EQ(F(BodyCreate)(nullptr, scene.world), kNullArgument);
  EXPECT_EQ(F(BodyCreate)(&out, 0), kNullArgument);
  EXPECT_EQ(out, 0);

  const FbHandle body = scene.Box(1, 2, 3);
  Arrays a;
  // The quaternion has its scalar first and unit length (0.64 + 0.36 = 1). It turns the body about
  // x with cosine 0.28 and sine 0.96, so the local point (0.5, -1, 2) lands at (1.5, -0.2, 2.6) in
  // the world. Forward and inverse rotations differ here, so mixing them up would break the round
  // trip.
  F(BodySetQuaternion)(body, 0, a.V({0.8f, 0.6f, 0, 0}));
  FbArray* world = a.Out();
  ASSERT_EQ(F(BodyGetRelPointPos)(body, a.V({0.5f, -1, 2}), world), 0);
  FbArray* back = a.Out();
  ASSERT_EQ(F(BodyGetPosRelPoint)(body, world, back), 0);
  const std::vector<float> point = Elements(*back);
  EXPECT_NEAR(point[0], 0.5f, 1e-5);
  EXPECT_NEAR(point[1], -1.0f, 1e-5);
  EXPECT_NEAR(point[2], 2.0f, 1e-5);
  EXPECT_EQ(F(BodyGetRelPointPos)(body, a.V({1, 2}), world), kShortArray);
}

TEST(FbodeMass, RecordsAndRefusals) {
  Scene scene;
  const FbHandle body = scene.Box(0, 0, 0, 1, 3);
  int32_t m1, m2;
  // Two reads of one body's mass must give two separate records with equal contents. Each is the
  // caller's to release, which the loop at the end does.
  ASSERT_EQ(F(BodyGetMass)(body, 0, &m1), 0);
  ASSERT_EQ(F(BodyGetMass)(body, 0, &m2), 0);
  EXPECT_NE(m1, m2);
  float total1 = 0, total2 = 0;
  F(MassGetMass)(static_cast<FbHandle>(m1), 0, &total1);
  F(MassGetMass)(static_cast<FbHandle>(m2), 0, &total2);
  EXPECT_EQ(total1, 3.0f);
  EXPECT_EQ(total2, 3.0f);

  int32_t m;
  F(MassCreate)(&m);
  const FbHandle mass = static_cast<FbHandle>(m);
  // The -1 shows that the zero read next was written by the call and not left over.
  float total = -1;
  F(MassGetMass)(mass, 0, &total);
  EXPECT_EQ(total, 0.0f);
  F(MassSetSphereTotal)(mass, 2, 1);
  F(MassGetMass)(mass, 0, &total);
  EXPECT_EQ(total, 2.0f);
  F(MassTranslate)(mass, 1, 2, 3);
  EXPECT_EQ(Get3([&](FbArray* v) { return F(MassGetCenter)(mass, 0, v); }), (std::vector<float>{1, 2, 3}));
  F(MassResetCenter)(mass);
  EXPECT_EQ(Get3([&](FbArray* v) { return F(MassGetCenter)(mass, 0, v); }), (std::vector<float>{0, 0, 0}));

  Arrays a;
  // The three refused calls pass a total of 1 and the accepted one passes 5, so the final read
  // also tells which call took effect. The 2 by 4 matrix is refused for its shape.
  EXPECT_EQ(F(MassSetParameters)(mass, 1, a.V({0, 0}), a.M(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1})), kShortArray);
  EXPECT_EQ(F(MassSetParameters)(mass, 1, a.V({0, 0, 0}), a.M(2, 4, {})), kShortArray);
  EXPECT_EQ(F(MassSetParameters)(mass, 1, a.V({0, 0, 0}), nullptr), kNullArgument);
  EXPECT_EQ(F(MassSetParameters)(mass, 5, a.V({0, 0, 0}), a.M(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1})), 0);
  F(MassGetMass)(mass, 0, &total);
  EXPECT_EQ(total, 5.0f);
  EXPECT_EQ(F(MassAdd)(mass, 0), kNullArgument);
  for (FbHandle h : {mass, static_cast<FbHandle>(m1), static_cast<FbHandle>(m2)}) F(MassDestroy)(h);
}

TEST(FbodeJoint, GenericParametersReportRefusal) {
  Scene scene;
  const FbHandle b1 = scene.Box(0, 0, 0), b2 = scene.Box(2, 0, 0);
  int32_t hinge, universal, null, ball;
  // The group argument matters later: universal alone goes into the scene's group, the others get
  // 0 and must be destroyed one by one.
  F(HJCreate)(scene.world, 0, &hinge);
  F(UJCreate)(scene.world, scene.group, &universal);
  F(NJCreate)(scene.world, 0, &null);
  F(BJCreate)(scene.world, 0, &ball);
  for (int32_t j : {hinge, universal}) F(JTAttach)(static_cast<FbHandle>(j), b1, b2);
  struct Case {
    int32_t joint;
    int32_t parameter;
    bool accepted;
  };
  // A hinge has one axis, so second-axis parameters are refused, while a universal joint takes two
  // axes but not a third. dParamsInGroup is a count, one past the last parameter of an axis, and
  // serves as the upper boundary case; -1 is the lower one.
  const Case cases[] = {
      {hinge, dParamLoStop, true},   {hinge, dParamFMax, true},         {hinge, dParamsInGroup, false},
      {hinge, dParamVel2, false},    {universal, dParamVel2, true},     {universal, dParamVel3, false},
      {null, dParamVel, false},      {ball, dParamCFM, true},           {hinge, -1, false},
  };
  for (const Case& c : cases) {
    const FbHandle j = static_cast<FbHandle>(c.joint);
    // A refused read must leave the output alone, so 42 has to survive it.
    float read = 42;
    if (c.accepted) {
      EXPECT_EQ(F(JTSetParam)(j, c.parameter, 0.25f), 0) << c.parameter;
      EXPECT_EQ(F(JTGetParam)(j, c.parameter, &read), 0) << c.parameter;
      EXPECT_EQ(read, 0.25f) << c.parameter;
    } else {
      EXPECT_EQ(F(JTSetParam)(j, c.parameter, 0.25f), fbode::kParamRefused) << c.parameter;
      EXPECT_EQ(F(JTGetParam)(j, c.parameter, &read), fbode::kParamRefused) << c.parameter;
      EXPECT_EQ(read, 42.0f) << c.parameter;
    }
  }
  int32_t out = 0;
  EXPECT_EQ(F(HJCreate)(0, 0, &out), kNullArgument);
  EXPECT_EQ(F(JTGetType)(static_cast<FbHandle>(hinge), 0, &out), 0);
  EXPECT_EQ(out, dJointTypeHinge);

  // The typed getter of another type is ODE's error, not a crash.
  float angle;
  EXPECT_EQ(F(HJGetAngle)(static_cast<FbHandle>(ball), 0, &angle), kOdeError);
  F(InitODE)();

  dJointFeedback feedback{};
  EXPECT_EQ(F(JTSetFeedback)(static_cast<FbHandle>(hinge), &feedback), 0);
  int32_t feedbackId = 0, sameId = 0;
  // Unlike BodyGetMass, repeated reads must return the same id and not a new record.
  F(JTGetFeedback)(static_cast<FbHandle>(hinge), &feedbackId);
  F(JTGetFeedback)(static_cast<FbHandle>(hinge), &sameId);
  EXPECT_NE(feedbackId, 0);
  EXPECT_EQ(feedbackId, sameId);

  int32_t count = -1, front = 0, next = 1;
  F(JGGetNumJoints)(scene.group, &count);
  EXPECT_EQ(count, 1);
  F(JGFrontJoint)(scene.group, &front);
  EXPECT_EQ(front, universal);
  F(JGNextJoint)(scene.group, &next);
  EXPECT_EQ(next, 0);
  FbArray positions = nullptr;
  F(JGContactsPosition)(scene.group, 0, &positions);
  EXPECT_EQ(MatrixOf(positions).rows, 1);
  EXPECT_EQ(MatrixOf(positions).values, (std::vector<float>{0, 0, 0}));  // a typed joint: no contact
  // Emptying the group also destroys universal, which is why the last loop leaves it out. The
  // matrix then keeps its three columns with no rows.
  F(JGEmpty)(scene.group);
  F(JGContactsPosition)(scene.group, 0, &positions);
  EXPECT_EQ(MatrixOf(positions).rows, 0);
  EXPECT_EQ(MatrixOf(positions).columns, 3);
  Dispose(positions);
  for (int32_t j : {hinge, null, ball}) F(JTDestroy)(static_cast<FbHandle>(j));
}

TEST(FbodeGeom, SpacesAndMaterials) {
  Scene scene;
  // Starting from 7, neither answer can pass unless the call writes it.
  uint8_t isSpace = 7;
  FbHandle geom = 0;
  scene.Box(0, 0, 0, 1, 1, &geom);
  EXPECT_EQ(F(GMIsSpace)(scene.space, &isSpace), 0);
  EXPECT_EQ(isSpace, 1);
  EXPECT_EQ(F(GMIsSpace)(geom, &isSpace), 0);
  EXPECT_EQ(isSpace, 0);
  int32_t material = -1;
  F(GMGetMaterial)(geom, 0, &material);
  EXPECT_EQ(material, 0);
}

TEST(FbodeShapes, CreatorsRaysAndMeshes) {
  Scene scene;
  Arrays a;
  int32_t out = 0;
  EXPECT_EQ(F(BXCreate)(scene.space, a.V({1, 2}), &out), kShortArray);
  EXPECT_EQ(out, 0);

  int32_t ray;
  ASSERT_EQ(F(RACreate)(scene.space, 5, &ray), 0);
  F(RASetParams)(static_cast<FbHandle>(ray), 1, 1);
  int32_t first = 9, cull = 9;
  // With one output missing the call must write neither, so first keeps its 9.
  EXPECT_EQ(F(RAGetParams)(static_cast<FbHandle>(ray), &first, nullptr), kNullArgument);
  EXPECT_EQ(first, 9);
  EXPECT_EQ(F(RAGetParams)(static_cast<FbHandle>(ray), &first, &cull), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(cull, 1);
  EXPECT_EQ(F(RASet)(static_cast<FbHandle>(ray), a.V({1, 2, 3}), a.V({0, 0, 1})), 0);
  FbArray* origin = a.Out();
  FbArray* direction = a.Out();
  EXPECT_EQ(F(RAGet)(static_cast<FbHandle>(ray), origin, direction), 0);
  EXPECT_EQ(Elements(*origin), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(Elements(*direction), (std::vector<float>{0, 0, 1}));

  // 7 vertex elements make 2 vertices; indices must name them, in whole triangles.
  FbArray vertices = Vec({0, 0, 0, 1, 0, 0, 9});
  struct Case {
    std::vector<int32_t> indices;
    int32_t status;
  };
  // With two vertices the valid indices are 0 and 1. A triangle that repeats a vertex is still
  // accepted; the others fail for an index of 2, an incomplete triangle and a negative index.
  const Case cases[] = {{{0, 1, 0}, 0}, {{0, 1, 2}, kShortArray}, {{0, 1}, kShortArray}, {{0, -1, 1}, kShortArray}};
  for (const Case& c : cases) {
    auto newClr = Runtime().Export<void** (*)(size_t)>("DSNewHClr");
    // The integer array is built by hand: the length goes into the first four bytes at *indices
    // and the elements follow from offset 4. Three indices request 8 + 12 = 20 bytes.
    FbArray indices = reinterpret_cast<FbArray>(newClr(8 + 4 * c.indices.size()));
    const int32_t n = static_cast<int32_t>(c.indices.size());
    std::memcpy(*indices, &n, 4);
    std::memcpy(*indices + 4, c.indices.data(), 4 * c.indices.size());
    int32_t mesh = 0;
    EXPECT_EQ(F(TriMeshCreate)(scene.space, &vertices, &indices, &mesh), c.status);
    // A mesh id must appear exactly when the status is 0, so a refusal leaves the output at zero.
    EXPECT_EQ(mesh != 0, c.status == 0);
    Dispose(indices);
  }
  Dispose(vertices);
}

}  // namespace
}  // namespace fbode_test

// What every export shares: the export list, array conversions, ids, status codes and ODE's errors.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <malloc.h>

#include "FbodeHarness.h"
#include "winapi_sim.h"

namespace fbode_test {
namespace {

// Reads one name per line and skips blank ones. A file that can't be opened gives an empty list,
// which the caller's size check turns into a failure.
std::vector<std::string> TableExports() {
  std::ifstream in(FBODE_EXPORT_LIST);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

TEST(FbodeExports, ModuleExportsTheTableAndTheGlueOnly) {
  const std::vector<std::string> names = TableExports();
  ASSERT_EQ(names.size(), 437u);
  for (const std::string& name : names) EXPECT_NE(dlsym(Module(), name.c_str()), nullptr) << name;
  for (const char* glue : {"SetFBRTModule", "SetFBRTTLSIndex", "SetFBRTModuleHook", "SetFBRTTLSIndexHook"}) {
    EXPECT_NE(dlsym(Module(), glue), nullptr) << glue;
  }
  // The two hook names must resolve to one and the same address.
  EXPECT_EQ(dlsym(Module(), "SetFBRTModuleHook"), dlsym(Module(), "SetFBRTTLSIndexHook"));

  // The lookups above prove that the expected names exist but can't reveal extra ones. nm prints
  // one line per defined dynamic symbol, so the line count closes that gap: 437 + 4 = 441 leaves
  // no room for another.
  FILE* nm = popen("nm -D --defined-only " FBODE_MODULE, "r");
  ASSERT_NE(nm, nullptr);
  int defined = 0;
  // Counts reads, not newlines: a line longer than the buffer would be counted more than once.
  for (char line[512]; fgets(line, sizeof line, nm) != nullptr;) ++defined;
  pclose(nm);
  EXPECT_EQ(defined, 437 + 4);
}

TEST(FbodeConventions, InputArraysNeedTheirLeadingElements) {
  Scene scene;
  Arrays a;
  // Gravity needs three elements. Two are refused, and the read below still finds the scene's own
  // gravity, so no part of the short array was applied.
  EXPECT_EQ(F(WorldSetGravity)(scene.world, 0, a.V({1, 2})), kShortArray);
  FbArray* out = a.Out();
  F(WorldGetGravity)(scene.world, 0, out);
  EXPECT_EQ(Elements(*out), (std::vector<float>{0, 0, -9.81f}));

  // A longer array is accepted and its fourth element ignored.
  EXPECT_EQ(F(WorldSetGravity)(scene.world, 0, a.V({1, 2, 3, 4})), 0);
  F(WorldGetGravity)(scene.world, 0, out);
  EXPECT_EQ(Elements(*out), (std::vector<float>{1, 2, 3}));

  // A variable holding a null handle and a null pointer to the variable give the same status,
  // which differs from that of a short array.
  FbArray empty = nullptr;
  EXPECT_EQ(F(WorldSetGravity)(scene.world, 0, &empty), kNullArgument);
  EXPECT_EQ(F(WorldSetGravity)(scene.world, 0, nullptr), kNullArgument);
}

TEST(FbodeConventions, GettersCreateHandlesOfTheirShape) {
  Scene scene;
  FbHandle geom = 0;
  const FbHandle body = scene.Box(1, 2, 3, 1, 1, &geom);
  int32_t mass;
  F(MassCreate)(&mass);
  // Each getter is wrapped in a lambda so that one loop can check them all, although their objects
  // and signatures differ.
  struct Case {
    const char* what;
    std::function<int32_t(FbArray*)> get;
    int rows, columns;  // rows 0: a vector of `columns` elements
  };
  const Case cases[] = {
      {"position", [&](FbArray* v) { return F(BodyGetPosition)(body, 0, v); }, 0, 3},
      {"quaternion", [&](FbArray* v) { return F(BodyGetQuaternion)(body, 0, v); }, 0, 4},
      {"plane", [&](FbArray* v) { return F(PLGetParam)(scene.Ground(), 0, v); }, 0, 4},
      {"bounding box", [&](FbArray* v) { return F(GMGetAABB)(geom, 0, v); }, 0, 6},
      {"rotation", [&](FbArray* v) { return F(BodyGetRotation)(body, 0, v); }, 3, 3},
      {"inertia", [&](FbArray* v) { return F(MassGetInertiaMatrix)(static_cast<FbHandle>(mass), 0, v); }, 3, 3},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so the output variable starts null and the getter has to create the
    // handle; the handle is disposed of at the end of the pass.
    Arrays a;
    FbArray* out = a.Out();
    ASSERT_EQ(c.get(out), 0) << c.what;
    ASSERT_NE(*out, nullptr) << c.what;
    // A vector starts with one count and a matrix with two, so each must be read by its own helper
    // or the second dimension would be taken for an element.
    if (c.rows == 0) {
      EXPECT_EQ(Elements(*out).size(), static_cast<size_t>(c.columns)) << c.what;
    } else {
      const Matrix m = MatrixOf(*out);
      EXPECT_EQ(m.rows, c.rows) << c.what;
      EXPECT_EQ(m.columns, c.columns) << c.what;
    }
  }
  EXPECT_EQ(scene.Position(body), (std::vector<float>{1, 2, 3}));
  F(MassDestroy)(static_cast<FbHandle>(mass));
}

TEST(FbodeConventions, MatricesAreReadFromTheirTopLeftBlock) {
  Scene scene;
  const FbHandle body = scene.Box(0, 0, 0);
  Arrays a;
  // A quarter turn about z, padded with columns that must not be read.
  EXPECT_EQ(F(BodySetRotation)(body, 0, a.M(3, 5, {0, -1, 0, 7, 7, 1, 0, 0, 7, 7, 0, 0, 1, 7, 7})), 0);
  FbArray* out = a.Out();
  F(BodyGetRotation)(body, 0, out);
  // Had the input been read as nine consecutive elements, the 7s of the first row's padding would
  // turn up here.
  const Matrix m = MatrixOf(*out);
  const std::vector<float> expected = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(m.values.size(), 9u);
  for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(m.values[k], expected[k], 1e-6) << k;

  // Both shapes hold at least nine elements, 2 x 9 = 18 and 9 x 1 = 9, yet neither contains a 3 x
  // 3 block. The check is on each dimension, not on the total.
  EXPECT_EQ(F(BodySetRotation)(body, 0, a.M(2, 9, {})), kShortArray);
  EXPECT_EQ(F(BodySetRotation)(body, 0, a.M(9, 1, {})), kShortArray);
}

TEST(FbodeConventions, IdsNameLiveObjectsOfTheirKind) {
  Scene scene;
  const FbHandle body = scene.Box(0, 0, 0);
  int32_t id = 0;
  // An object's id is the same number as its handle, whatever its kind, which is why tests can
  // cast ids to handles.
  for (FbHandle h : {scene.world, scene.space, scene.group, body}) {
    ASSERT_EQ(F(GetID)(h, 0, &id), 0);
    EXPECT_EQ(static_cast<FbHandle>(id), h);
  }
  EXPECT_EQ(F(GetID)(0, 0, &id), kNullArgument);

  Arrays a;
  EXPECT_EQ(F(BodySetPosition)(scene.world, 0, a.V({1, 2, 3})), kNullArgument);  // a world is no body
  EXPECT_EQ(F(BodySetPosition)(0, 0, a.V({1, 2, 3})), kNullArgument);
  // From here on body is a stale id: setters and GetID refuse it, while a second destroy answers
  // 0.
  EXPECT_EQ(F(BodyDestroy)(body), 0);
  EXPECT_EQ(F(BodySetPosition)(body, 0, a.V({1, 2, 3})), kNullArgument);  // destroyed
  EXPECT_EQ(F(GetID)(body, 0, &id), kNullArgument);
  EXPECT_EQ(F(BodyDestroy)(body), 0);  // a stale id is ignored like a zero handle
}

TEST(FbodeConventions, FailedResizeWritesNothing) {
  Scene scene;
  const FbHandle body = scene.Box(1, 2, 3);
  Arrays a;
  // One element, so writing a position of three needs the handle to be resized.
  FbArray* small = a.V({5});
  Runtime().InjectFailures(0, 1);
  EXPECT_EQ(F(BodyGetPosition)(body, 0, small), kNullArgument);
  EXPECT_EQ(Elements(*small), (std::vector<float>{5}));
  // The same call succeeds without further set-up: the injected failure was used up, and the
  // handle was left fit for use.
  EXPECT_EQ(F(BodyGetPosition)(body, 0, small), 0);
  EXPECT_EQ(Elements(*small), (std::vector<float>{1, 2, 3}));
}

TEST(FbodeErrors, FirstOdeErrorShowsOneBoxAndHoldsUntilInitODE) {
  Scene scene;
  const FbHandle body = scene.Box(0, 0, 0);
  // The recorded boxes belong to the process and may include those of earlier tests, so this test
  // checks growth.
  const size_t shown = winapi_sim::MessageBoxes().size();
  int32_t zero;
  F(MassCreate)(&zero);
  EXPECT_EQ(F(BodySetMass)(body, 0, &zero), kOdeError);

  const auto boxes = winapi_sim::MessageBoxes();
  ASSERT_EQ(boxes.size(), shown + 1);
  // rfind with start position 0 can match at the beginning alone, which makes it a prefix test.
  EXPECT_EQ(boxes.back().caption.rfind("ODE ERROR ", 0), 0u) << boxes.back().caption;
  EXPECT_NE(boxes.back().text.find("dMassCheck"), std::string::npos) << boxes.back().text;
  EXPECT_EQ(boxes.back().type, MB_ICONERROR);

  Arrays a;
  // The error raised by the mass call is still held, so this valid call reports it too.
  EXPECT_EQ(F(BodySetPosition)(body, 0, a.V({4, 5, 6})), kOdeError);  // array input: skipped
  EXPECT_EQ(scene.Position(body), (std::vector<float>{0, 0, 0}));
  const float erp = 0.5f;
  EXPECT_EQ(F(WorldSetERP)(scene.world, 0, &erp), kOdeError);  // plain value: applied
  float read = 0;
  EXPECT_EQ(F(WorldGetERP)(scene.world, 0, &read), kOdeError);
  EXPECT_EQ(read, 0.5f);

  // A second real error while the first is held: the status is the same, but the box count must
  // not move.
  EXPECT_EQ(F(BodySetMass)(body, 0, &zero), kOdeError);
  EXPECT_EQ(winapi_sim::MessageBoxes().size(), shown + 1);  // only the first message is shown

  // Clears the held error, after which the very call that was skipped above takes effect.
  EXPECT_EQ(F(InitODE)(), 0);
  EXPECT_EQ(F(BodySetPosition)(body, 0, a.V({4, 5, 6})), 0);
  EXPECT_EQ(scene.Position(body), (std::vector<float>{4, 5, 6}));
  F(MassDestroy)(static_cast<FbHandle>(zero));
}

TEST(FbodeErrors, OdeUserErrorsLeaveTheHostAndTheWorldUsable) {
  Scene scene;
  const FbHandle body = scene.Box(0, 0, 10);
  const FbHandle plane = scene.Ground();
  int32_t zeroMass;
  F(MassCreate)(&zeroMass);
  // GMSetBody takes the body's id through a pointer, so the id needs a variable that outlives the
  // lambda using it.
  const int32_t bodyId = static_cast<int32_t>(body);
  struct Case {
    const char* what;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"zero mass", [&] { return F(BodySetMass)(body, 0, &zeroMass); }},
      {"body on a plane", [&] { return F(GMSetBody)(plane, 0, &bodyId); }},
      {"zero quaternion", [&] {
         FbArray q = Vec({0, 0, 0, 0});
         const int32_t status = F(BodySetQuaternion)(body, 0, &q);
         Dispose(q);
         return status;
       }},
      {"zero step", [&] { return F(WorldStep)(scene.world, 0.0f); }},
  };
  for (const Case& c : cases) {
    // Starts each case without a held error, so the status checked next comes from the case's own
    // call.
    F(InitODE)();
    EXPECT_EQ(c.call(), kOdeError) << c.what;
    // Must come before the step, which would otherwise report the held error even if it ran well.
    EXPECT_EQ(F(InitODE)(), 0);
    EXPECT_EQ(F(WorldStep)(scene.world, 0.01f), 0) << c.what;
  }
  // One good step follows each of the four cases. With gravity alone they lower the body by about
  // 0.000981 x (1 + 2 + 3 + 4) = 0.0098.
  EXPECT_LT(scene.Position(body)[2], 10.0f);  // the world went on stepping
  F(MassDestroy)(static_cast<FbHandle>(zeroMass));
}

TEST(FbodeErrors, AnOdeErrorInsideAStepLeavesNothingBehind) {
  // A body spinning infinitely fast fails ODE's own check inside the step's jobs. The error unwinds
  // through the step; the world must step and be destroyed afterwards, and the errors must not
  // leave memory behind.
  auto failingStep = [](Scene& scene, FbHandle body) {
    Arrays a;
    F(BodySetAngularVel)(body, 0, a.V({INFINITY, INFINITY, 0}));
    const int32_t status = F(WorldStep)(scene.world, 0.01f);
    // Must come before the setters below: while an error is held, setters with array input are
    // skipped, and the body would keep its infinite spin.
    F(InitODE)();
    F(BodySetAngularVel)(body, 0, a.V({0, 0, 0}));
    // The failed step may have left more than the velocity unusable, so orientation and torque are
    // reset as well; otherwise the next good step could fail on old values.
    F(BodySetQuaternion)(body, 0, a.V({1, 0, 0, 0}));
    F(BodySetTorque)(body, 0, a.V({0, 0, 0}));
    return status;
  };
  {
    Scene scene;
    const FbHandle body = scene.Box(0, 0, 0);
    // The first errors may allocate things that are kept on purpose, so they run before the heap
    // is measured.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(failingStep(scene, body), kOdeError);  // warm up
    const size_t before = mallinfo2().uordblks;
    for (int k = 0; k < 200; ++k) EXPECT_EQ(failingStep(scene, body), kOdeError);
    const size_t after = mallinfo2().uordblks;
    // 64 KiB over 200 errors allows about 327 bytes each: room for noise in the heap, but not for
    // a larger block lost per error.
    EXPECT_LT(after, before + 64 * 1024) << "grew by " << (after - before) << " bytes over 200 errors";
    // Both of ODE's steppers are tried, since the failure went through just one of them.
    EXPECT_EQ(F(WorldStep)(scene.world, 0.01f), 0);
    EXPECT_EQ(F(WorldQuickStep)(scene.world, 0.01f), 0);
  }  // the world goes here
  // ODE's state is shared by the process, so a fresh world shows whether the failed steps or the
  // destroyed world left any of it broken.
  Scene again;
  again.Box(0, 0, 0);
  EXPECT_EQ(F(WorldStep)(again.world, 0.01f), 0);
}

}  // namespace
}  // namespace fbode_test

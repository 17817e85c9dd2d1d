// Bumpers, distance sensors and lidars fed by real collision passes. Tests wait for sample counts.
#define FBODE_TEST_USE_PROBE 1

#include <cmath>
#include <functional>
#include <limits>

#include "FbodeSensorHarness.h"

namespace fbode_test {
namespace {

// Looks the probe export up by name, which works because the macro at the top makes the harness
// load the probe module. Tests compare counts before and after a call, since the scene's own
// objects count too.
size_t RegistrySize() { return P(FbodeProbeRegistrySize, size_t (*)())(); }

// n starts at -1, so a call that writes nothing can't pass for an empty group.
int32_t Joints(const Scene& scene) {
  int32_t n = -1;
  F(JGGetNumJoints)(scene.group, &n);
  return n;
}

// A static box (no body) of side 1 centred at (x, y, z).
FbHandle Obstacle(const Scene& scene, float x, float y, float z) {
  FbArray sides = Vec({1, 1, 1});
  int32_t box;
  F(BXCreate)(scene.space, &sides, &box);
  Dispose(sides);
  SetVector(F(GMSetPosition), static_cast<FbHandle>(box), {x, y, z});
  return static_cast<FbHandle>(box);
}

struct Ray {
  std::vector<float> origin, direction;
};

// Both handle variables start null, so the export creates the arrays. They then belong to this
// helper, which copies the elements out and disposes of both.
Ray RayOf(FbHandle ray) {
  FbArray origin = nullptr, direction = nullptr;
  EXPECT_EQ(F(RAGet)(ray, &origin, &direction), 0);
  Ray r{Elements(origin), Elements(direction)};
  Dispose(origin);
  Dispose(direction);
  return r;
}

// The size check comes first because the loop indexes both vectors. A failed ASSERT in a helper
// leaves the helper alone, so the calling test goes on.
void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, double within = 1e-5) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], within) << "component " << k;
}

// 2 is neither answer: a result left unwritten reads as false, while the status check reports the
// failed call.
bool BumperResult(FbHandle bumper) {
  uint8_t result = 2;
  EXPECT_EQ(F(BumperGetResult)(bumper, 0, &result), 0);
  return result == 1;
}

TEST(FbodeBumper, ReportsTheLastPassAndNeverPushes) {
  Scene scene;
  FbHandle geom;
  // A box of side 1 centred at z 0.5 has its bottom face at z 0, touching the ground plane.
  const FbHandle body = scene.Box(0, 0, 0.5f, 1, 1, &geom);
  scene.Ground();
  int32_t id;
  ASSERT_EQ(F(BumperCreate)(1000, scene.space, geom, 0, &id), 0);
  const FbHandle bumper = static_cast<FbHandle>(id);
  int32_t watched = 0;
  F(BumperGetGeom)(bumper, 0, &watched);
  EXPECT_EQ(static_cast<FbHandle>(watched), geom);

  // No step runs here and the group isn't emptied, so contacts made by the pass would still be
  // there to count.
  ASSERT_EQ(F(SPCollide)(scene.space, scene.world, scene.group), 0);
  EXPECT_EQ(Joints(scene), 0);  // its contacts went to the bumper
  // The result is taken from a sample, not from the pass itself; without this wait the read could
  // return the state before the pass.
  AwaitFreshSample(bumper);
  EXPECT_TRUE(BumperResult(bumper));
  // Gravity of -9.81 over one step of 0.01 gives a velocity of -0.0981 and a drop of about
  // 0.00098, enough to tell from resting contact.
  F(WorldStep)(scene.world, 0.01f);
  EXPECT_LT(scene.Position(body)[2], 0.5f);  // nothing held it up

  // At z 5 the bottom face is at 4.5, clear of the plane. This pass finds no contact and has to
  // replace the earlier hit.
  SetVector(F(BodySetPosition), body, {0, 0, 5});
  F(SPCollide)(scene.space, scene.world, scene.group);
  AwaitFreshSample(bumper);
  EXPECT_FALSE(BumperResult(bumper));

  // Destroyed, the bumper lets go of the geometry, which collides as any other again.
  EXPECT_EQ(F(SensorDestroy)(bumper), 0);
  // Back at touching height, the same pass that gave 0 joints with the bumper in place must now
  // give some.
  SetVector(F(BodySetPosition), body, {0, 0, 0.5f});
  EXPECT_EQ(F(SPCollide)(scene.space, scene.world, scene.group), 0);
  EXPECT_GT(Joints(scene), 0);
  F(JGEmpty)(scene.group);

  // The zero is checked after the three calls: a refused create writes no id.
  int32_t out = 0;
  EXPECT_EQ(F(BumperCreate)(10, scene.space, 0, 0, &out), kNullArgument);
  EXPECT_EQ(F(BumperCreate)(10, scene.space, geom, 0, nullptr), kNullArgument);
  EXPECT_EQ(F(BumperCreate)(10, body, geom, 0, &out), kNullArgument);  // a body is no space
  EXPECT_EQ(out, 0);
}

TEST(FbodeDistanceSensor, ReadsTheNearestHitWithinItsRanges) {
  Scene scene;
  const FbHandle body = FreeBody(scene, 0, 0, 1);
  int32_t id;
  ASSERT_EQ(F(DSCreate)(1000, scene.space, body, 0.1f, 5, 0, &id), 0);
  const FbHandle ds = static_cast<FbHandle>(id);
  // 0.1 has no exact float32 value, so it is compared within a tolerance; 5 is exact and compared
  // as equal.
  EXPECT_NEAR(ReadF(F(DSGetLowRange), ds), 0.1, 1e-7);
  EXPECT_EQ(ReadF(F(DSGetHighRange), ds), 5.0f);
  int32_t ray = 0;
  F(DSGetRay)(ds, 0, &ray);
  const Ray r = RayOf(static_cast<FbHandle>(ray));
  ExpectNear(r.origin, {0, 0, 1});
  ExpectNear(r.direction, {0, 1, 0});

  // The rows cover both limits and the range between them: no hit reads as the high range 5, a hit
  // at 0.05 is raised to the low range 0.1, and a hit at 2 is returned as it is.
  const struct {
    const char* what;
    float nearFace;  // y of the obstacle's face toward the sensor; 0: no obstacle
    float reads;
  } cases[] = {{"nothing in range", 0, 5}, {"closer than the low range", 0.05f, 0.1f}, {"at 2", 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The centre lies half a side beyond the near face: for a face at y 2 it is 2.5, and the box
    // spans 2 to 3. Its z of 1 is the sensor's height.
    const FbHandle obstacle = c.nearFace != 0 ? Obstacle(scene, 0, c.nearFace + 0.5f, 1) : 0;
    ASSERT_EQ(F(SPCollide)(scene.space, scene.world, scene.group), 0);
    EXPECT_EQ(Joints(scene), 0);
    AwaitFreshSample(ds);
    EXPECT_NEAR(ReadF(F(DSGetDistance), ds), c.reads, 1e-5);
    // Each obstacle must go before the next row, or the box at 0.05 would hide the one at 2.
    if (obstacle != 0) F(GMDestroy)(obstacle);
  }

  // Destroyed, the sensor takes its ray with it.
  const size_t before = RegistrySize();
  EXPECT_EQ(F(SensorDestroy)(ds), 0);
  // The two entries are the sensor and its ray.
  EXPECT_EQ(RegistrySize(), before - 2);
  float length;
  EXPECT_EQ(F(RAGetLength)(static_cast<FbHandle>(ray), 0, &length), kNullArgument);
  // One more pass over the same space, which would meet the ray if it were still in there.
  EXPECT_EQ(F(SPCollide)(scene.space, scene.world, scene.group), 0);

  // Without a body the ray stays at the origin, looking along +y.
  ASSERT_EQ(F(DSCreate)(10, 0, 0, 0, 3, 0, &id), 0);
  F(DSGetRay)(static_cast<FbHandle>(id), 0, &ray);
  const Ray fixed = RayOf(static_cast<FbHandle>(ray));
  ExpectNear(fixed.origin, {0, 0, 0});
  ExpectNear(fixed.direction, {0, 1, 0});
  F(SensorDestroy)(static_cast<FbHandle>(id));
  EXPECT_EQ(F(DSCreate)(10, scene.space, scene.world, 0, 3, 0, &id), kNullArgument);
  EXPECT_EQ(F(DSCreate)(10, scene.space, body, 0, 3, 0, nullptr), kNullArgument);
}

TEST(FbodeLidar, FansItsRaysAndShiftsAllMagnitudesByOneDraw) {
  Scene scene;
  const FbHandle body = FreeBody(scene, 0, 0, 1);
  int32_t id;
  // The fan holds (90 - -90) / 45 + 1 = 5 rays.
  ASSERT_EQ(F(LidarCreate)(1000, scene.space, body, -90, 90, 45, 0, 5, 0, &id), 0);
  const FbHandle lidar = static_cast<FbHandle>(id);
  int32_t n = 0;
  F(LidarGetArraySize)(lidar, 0, &n);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(Read(F(LidarGetDirection), lidar), (std::vector<float>{-90, -45, 0, 45, 90}));
  EXPECT_EQ(ReadF(F(LidarGetHighRange), lidar), 5.0f);
  EXPECT_EQ(ReadF(F(LidarGetLowRange), lidar), 0.0f);
  // Each row is (-sin theta, cos theta, 0): -90 degrees gives (1, 0, 0), and -45 gives (0.7071,
  // 0.7071, 0). Rays are numbered from the minimum angle upward.
  const std::vector<std::vector<float>> directions = {
      {1, 0, 0}, {0.70710678f, 0.70710678f, 0}, {0, 1, 0}, {-0.70710678f, 0.70710678f, 0}, {-1, 0, 0}};
  for (int32_t i = 0; i < 5; ++i) {
    int32_t ray = 0;
    ASSERT_EQ(F(LidarGetRay)(lidar, i, &ray), 0);
    ExpectNear(RayOf(static_cast<FbHandle>(ray)).direction, directions[i]);
  }
  // 7 marks the variable: indexes just outside 0 to 4 are refused and leave it untouched.
  int32_t ray = 7;
  EXPECT_EQ(F(LidarGetRay)(lidar, 5, &ray), kNullArgument);
  EXPECT_EQ(F(LidarGetRay)(lidar, -1, &ray), kNullArgument);
  EXPECT_EQ(ray, 7);

  // The box spans x -0.5 to 0.5 and y 2 to 3. The rays at 45 degrees are already at |x| 2 when
  // they reach y 2, so they pass beside it.
  const FbHandle ahead = Obstacle(scene, 0, 2.5f, 1);  // only ray 2 sees it
  F(SPCollide)(scene.space, scene.world, scene.group);
  AwaitFreshSample(lidar);
  ExpectNear(Read(F(LidarGetMagnitude), lidar), {5, 5, 2, 5, 5});

  const float amplitude = 0.1f;
  F(SensorSetNoise)(lidar, 0, &amplitude);
  for (int k = 0; k < 3; ++k) {
    // No pass runs in this loop, so each sample starts from the same hits. Shifts added up from
    // sample to sample could leave the 0.1 bound.
    AwaitFreshSample(lidar);
    const std::vector<float> m = Read(F(LidarGetMagnitude), lidar);
    ASSERT_EQ(m.size(), 5u);
    // Ray 0 hits nothing and reads 5 without noise, so its excess is the draw that the other four
    // rays must share.
    const float shift = m[0] - 5;
    EXPECT_LE(std::fabs(shift), 0.1f + 1e-6f);
    EXPECT_NEAR(m[2] - 2, shift, 1e-5);
    for (int i : {1, 3, 4}) EXPECT_NEAR(m[i] - 5, shift, 1e-5);
  }
  F(GMDestroy)(ahead);

  const size_t before = RegistrySize();
  EXPECT_EQ(F(SensorDestroy)(lidar), 0);
  EXPECT_EQ(RegistrySize(), before - 6);  // the lidar and its five rays

  ASSERT_EQ(F(LidarCreate)(10, scene.space, body, 0, 1, 0.7f, 0, 5, 0, &id), 0);
  F(LidarGetArraySize)(static_cast<FbHandle>(id), 0, &n);
  EXPECT_EQ(n, 2);  // 1 / 0.7 + 1 = 2.43
  F(SensorDestroy)(static_cast<FbHandle>(id));
}

TEST(FbodeLidar, RefusesFansThatAreNoCountBeforeMakingAnything) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The count is (maximum - minimum) / step + 1. For 10 to 0 by 1 that is -9, for 0 to 0.5 by -1
  // it is 0.5, and for 0 to 1e6 by 1 it is 1000001.
  const struct {
    const char* what;
    float minimum, maximum, step;
  } cases[] = {
      {"step 0", 0, 90, 0},          {"minimum not a number", nan, 90, 1}, {"infinite maximum", 0, inf, 1},
      {"infinite step", 0, 90, inf}, {"maximum below minimum", 10, 0, 1},  {"less than one ray", 0, 0.5f, -1},
      {"too many rays", 0, 1e6f, 1},
  };
  // Both counts are taken with the scene already built, so an object registered or a thread
  // started before a refusal would show as a difference.
  const size_t registry = RegistrySize();
  const int threads = SamplingThreads();
  for (const auto& c : cases) {
    int32_t out = 0;
    EXPECT_EQ(F(LidarCreate)(10, scene.space, body, c.minimum, c.maximum, c.step, 0, 5, 0, &out), kNullArgument)
        << c.what;
    EXPECT_EQ(out, 0);
  }
  EXPECT_EQ(F(LidarCreate)(10, scene.space, body, 0, 90, 45, 0, 5, 0, nullptr), kNullArgument);
  EXPECT_EQ(RegistrySize(), registry);
  EXPECT_EQ(SamplingThreads(), threads);

  int32_t id;
  // A negative step is fine when the range runs the same way: (-90 - 90) / -90 + 1 = 3 rays.
  ASSERT_EQ(F(LidarCreate)(10, scene.space, body, 90, -90, -90, 0, 5, 0, &id), 0);  // fanned the other way
  EXPECT_EQ(Read(F(LidarGetDirection), static_cast<FbHandle>(id)), (std::vector<float>{90, 0, -90}));
  F(SensorDestroy)(static_cast<FbHandle>(id));
}

}  // namespace
}  // namespace fbode_test

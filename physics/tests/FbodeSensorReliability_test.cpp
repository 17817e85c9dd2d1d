// Sensors, motor controllers and springs under stress: many create/destroy cycles, sampling while
// the environment's thread steps and collides the same world, and objects destroyed in the
// forbidden order. Tests wait for sample counts.
//
// FBODE_SOAK_SAMPLES sets how many samples every sensor of the soak test takes (50 by default): the
// test runs until the slowest has taken them, for a ThreadSanitizer run as long as one likes.
#define FBODE_TEST_USE_PROBE 1

#include <cmath>
#include <cstdlib>
#include <functional>

#include "FbodeSensorHarness.h"

namespace fbode_test {
namespace {

size_t RegistrySize() { return P(FbodeProbeRegistrySize, size_t (*)())(); }
size_t SideEntries() { return P(FbodeProbeSideEntries, size_t (*)())(); }

// A scene with something for every kind of sensor: a box resting on the ground, a body on a hinge,
// and a static obstacle in front of the box.
struct Rig : Scene {
  FbHandle box = 0, boxGeom = 0, wheel = 0, hinge = 0, ground = 0, obstacle = 0;
  Rig() {
    box = Box(0, 0, 0.5f, 1, 1, &boxGeom);
    ground = Ground();
    wheel = FreeBody(*this, 5, 0, 2);
    hinge = HingeToWorld(*this, wheel, 5, 0, 2);
    SetVector(F(BodySetAngularVel), wheel, {0, 0, 3});
    FbArray sides = Vec({1, 1, 1});
    int32_t id;
    F(BXCreate)(space, &sides, &id);
    Dispose(sides);
    obstacle = static_cast<FbHandle>(id);
    SetVector(F(GMSetPosition), obstacle, {0, 3, 0.5f});
  }
};

using Creator = std::function<int32_t(const Rig&, int32_t rate, int32_t* out)>;

struct SensorKind {
  const char* name;
  Creator create;
};

// Every kind of sensor, created on the rig.
std::vector<SensorKind> Kinds() {
  return {
      {"GPS", [](const Rig& r, int32_t rate, int32_t* o) { return F(GPSCreate)(rate, r.world, r.box, 0, o); }},
      {"accelerometer",
       [](const Rig& r, int32_t rate, int32_t* o) { return F(AccelerometerCreate)(rate, r.world, r.box, 0, o); }},
      {"IMU", [](const Rig& r, int32_t rate, int32_t* o) { return F(IMUCreate)(rate, r.world, r.box, 0, o); }},
      {"encoder",
       [](const Rig& r, int32_t rate, int32_t* o) { return F(EncoderCreate)(rate, r.world, r.hinge, 0, 1, 0, o); }},
      {"force sensor",
       [](const Rig& r, int32_t rate, int32_t* o) { return F(ForceSensorCreate)(rate, r.world, r.wheel, 0, o); }},
      {"compass", [](const Rig& r, int32_t rate, int32_t* o) { return F(CompassCreate)(rate, r.box, 0, o); }},
      {"gyroscope", [](const Rig& r, int32_t rate, int32_t* o) { return F(GyroscopeCreate)(rate, r.wheel, 0, o); }},
      {"camera", [](const Rig& r, int32_t rate, int32_t* o) { return F(CameraCreate)(rate, r.box, 0, o); }},
      {"bumper",
       [](const Rig& r, int32_t rate, int32_t* o) { return F(BumperCreate)(rate, r.space, r.boxGeom, 0, o); }},
      {"distance sensor",
       [](const Rig& r, int32_t rate, int32_t* o) { return F(DSCreate)(rate, r.space, r.box, 0.1f, 5, 0, o); }},
      {"lidar",
       [](const Rig& r, int32_t rate, int32_t* o) { return F(LidarCreate)(rate, r.space, r.box, -90, 90, 10, 0, 5, 0, o); }},
  };
}

TEST(FbodeSensorReliability, CreateDestroyCyclesLeaveNoThreadOrEntryBehind) {
  Rig rig;
  rig.Tick();  // the rig's own side records exist from here on
  const size_t registry = RegistrySize();
  const size_t side = SideEntries();
  const int threads = SamplingThreads();
  const int os = OsSamplingThreads();
#if defined(__SANITIZE_THREAD__)
  const int kCycles = 200;  // each cycle starts and joins a thread, which the sanitizer makes slow
#else
  const int kCycles = 1000;
#endif
  for (const SensorKind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    for (int k = 0; k < kCycles; ++k) {
      int32_t id = 0;
      ASSERT_EQ(kind.create(rig, 1000, &id), 0);
      if (k % 100 == 0) rig.Tick();  // attaches a force sensor's record, feeds collision sensors
      ASSERT_EQ(F(SensorDestroy)(static_cast<FbHandle>(id)), 0);
      ASSERT_EQ(SamplingThreads(), threads);
    }
    F(JGEmpty)(rig.group);
    EXPECT_EQ(RegistrySize(), registry);
    EXPECT_EQ(SideEntries(), side);
  }
  Await([&] { return OsSamplingThreads() == os; });
  int32_t feedback = -1;
  F(JTGetFeedback)(rig.hinge, &feedback);
  EXPECT_EQ(feedback, 0);
}

TEST(FbodeSensorReliability, SensorsSampleWhileTheWorldStepsAndCollides) {
  const char* env = std::getenv("FBODE_SOAK_SAMPLES");
  const uint64_t samples = env != nullptr ? std::strtoull(env, nullptr, 10) : 50;
  Rig rig;
  std::vector<FbHandle> sensors;
  const std::vector<SensorKind> kinds = Kinds();
  for (size_t k = 0; k < 2 * kinds.size(); ++k) {
    int32_t id = 0;
    const int32_t rate = 100 + static_cast<int32_t>(k % 10) * 100;  // 100 to 1000 per second
    ASSERT_EQ(kinds[k % kinds.size()].create(rig, rate, &id), 0);
    sensors.push_back(static_cast<FbHandle>(id));
  }
  const FbHandle camera = sensors[7];
  const float noise = 0.01f;
  auto sampledEnough = [&] {
    for (FbHandle s : sensors) {
      if (s != camera && s != sensors[7 + kinds.size()] && Samples(s) < samples) return false;
    }
    return true;
  };
  // The environment's thread: steps, collides, and reads every sensor, and now and then changes
  // a rate or the noise while they sample.
  for (uint64_t tick = 0; !sampledEnough(); ++tick) {
    rig.Tick();
    if (tick % 50 == 0) {
      F(SensorSetNoise)(sensors[tick / 50 % sensors.size()], 0, &noise);
      const int32_t rate = 100 + static_cast<int32_t>(tick % 10) * 100;
      F(SensorSetSamplingRate)(sensors[(tick / 50 + 3) % sensors.size()], 0, &rate);
    }
    for (VectorGetter get : {F(AccelerometerGetAcceleration), F(IMUGetOrientation), F(ForceSensorGetForce),
                             F(GyroscopeGetAngleRates), F(CameraGetTarget), F(LidarGetMagnitude)}) {
      for (FbHandle s : sensors) {
        FbArray out = nullptr;
        if (get(s, 0, &out) == 0) {
          for (float v : Elements(out)) EXPECT_TRUE(std::isfinite(v));
        }
        Dispose(out);
      }
    }
    float value;
    for (FbHandle s : sensors) {
      if (F(GPSGetAltitude)(s, 0, &value) == 0) {
        EXPECT_TRUE(std::isfinite(value));
      }
      if (F(EncoderGetPosition)(s, 0, &value) == 0) {
        EXPECT_TRUE(std::isfinite(value));
      }
      if (F(DSGetDistance)(s, 0, &value) == 0) {
        EXPECT_LE(value, 5.1f);
      }
    }
  }
  for (FbHandle s : sensors) EXPECT_EQ(F(SensorDestroy)(s), 0);
}

TEST(FbodeSensorReliability, DestroyingWorldsAndJointsFirstNeverCrashes) {
  Scene other;
  Rig* rig = new Rig;
  std::vector<FbHandle> sensors;
  for (const SensorKind& kind : Kinds()) {
    int32_t id = 0;
    ASSERT_EQ(kind.create(*rig, 1000, &id), 0);
    sensors.push_back(static_cast<FbHandle>(id));
  }
  int32_t mc[3], springs[2];
  for (int32_t& c : mc) {
    F(MCCreate)(rig->world, &c);
    F(MCAddJoint)(static_cast<FbHandle>(c), rig->hinge, 0, 1);
  }
  F(MCPositionControl)(static_cast<FbHandle>(mc[0]), 1);
  F(MCForceControl)(static_cast<FbHandle>(mc[1]), 1);
  F(HingeSpringCreate)(rig->hinge, 0, 1, 0.1f, &springs[0]);
  F(PistonSpringCreate)(rig->hinge, 0, 1, 0.1f, &springs[1]);
  for (int k = 0; k < 5; ++k) rig->Tick();  // the force sensor holds the hinge's feedback now

  EXPECT_EQ(F(JTDestroy)(rig->hinge), 0);
  for (int k = 0; k < 5; ++k) rig->Tick();
  F(MCVelocityControl)(static_cast<FbHandle>(mc[2]), 1);
  EXPECT_EQ(F(WorldDestroy)(rig->world), 0);
  F(WorldStep)(other.world, 0.01f);  // springs act on every world's step
  F(SPCollide)(rig->space, other.world, rig->group);
  for (size_t k = 0; k < sensors.size(); ++k) {
    if (k != 7) AwaitFreshSample(sensors[k]);  // sampling gone bodies, worlds and joints
  }
  Read(F(CameraGetTarget), sensors[7]);
  F(JGEmpty)(rig->group);
  for (FbHandle s : sensors) EXPECT_EQ(F(SensorDestroy)(s), 0);
  for (int32_t c : mc) EXPECT_EQ(F(MCDestroy)(static_cast<FbHandle>(c)), 0);
  for (int32_t s : springs) EXPECT_EQ(F(SpringDestroy)(static_cast<FbHandle>(s)), 0);
  rig->world = 0;
  delete rig;
}

}  // namespace
}  // namespace fbode_test

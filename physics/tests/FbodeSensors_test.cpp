// Sensors in real ODE scenes: the framework (rates, noise, resolution, creation and destruction with
// their threads) and the kinds that follow bodies and joints. Tests wait for sample counts.
#define FBODE_TEST_USE_PROBE 1

#include <cmath>
#include <functional>

#include "FbodeSensorHarness.h"

namespace fbode_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The id a creator wrote, once its status is checked (id by reference: it is read after the call).
FbHandle Make(int32_t status, const int32_t& id) {
  // C++ leaves the order of a call's arguments open, so an id taken by value could be copied
  // before the creator in the other argument has written it. A bad status is reported here but
  // does not stop the calling test.
  EXPECT_EQ(status, 0);
  return static_cast<FbHandle>(id);
}

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, double within = 1e-4) {
  // A failed ASSERT leaves only this helper, not the test that called it. The size check has to
  // come first because the loop indexes expected by actual's length.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], within) << "component " << k;
}

// Creates a gyroscope through Make, which checks the status. The id starts at 0, so a creator that
// wrote nothing yields handle 0.
FbHandle Gyroscope(FbHandle body, int32_t rate, float resolution = 0) {
  int32_t id = 0;
  return Make(F(GyroscopeCreate)(rate, body, resolution, &id), id);
}

// The rate is kept as a period, so reading it back can lose something. 13 comes back as 12 because
// its period is not exact in float, and the rate recovered from it falls just below 13 and loses
// its fraction. Rate 0 reads as 10, the 100 ms sleep between samples. Negative and extreme rates
// are accepted too.
TEST(FbodeSensor, RatesReadBackThroughTheFloatPeriod) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const struct {
    int32_t rate, reads;
  } cases[] = {{0, 10}, {3, 3}, {13, 12}, {1000, 1000}, {-5, -5}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
  for (const auto& c : cases) {
    const FbHandle gyro = Gyroscope(body, c.rate);
    int32_t rate = 0;
    EXPECT_EQ(F(SensorGetSamplingRate)(gyro, 0, &rate), 0);
    EXPECT_EQ(rate, c.reads) << "created at " << c.rate;
    F(SensorDestroy)(gyro);
  }
  // The same table again through the setter, on one live sensor, so each new rate must replace the
  // previous one while the thread runs.
  const FbHandle gyro = Gyroscope(body, 1000);
  for (const auto& c : cases) {
    int32_t rate = 0;
    EXPECT_EQ(F(SensorSetSamplingRate)(gyro, 0, &c.rate), 0);
    F(SensorGetSamplingRate)(gyro, 0, &rate);
    EXPECT_EQ(rate, c.reads) << "set to " << c.rate;
  }
  F(SensorDestroy)(gyro);
}

TEST(FbodeSensor, ResolutionTakesTheNearerMultipleAndTheLowerOnATie) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  // With resolution 0.5, 1.25 lies midway between 1.0 and 1.5 and goes to 1.0, while 1.3 is nearer
  // to 1.5. The tie at -1.25 goes to -1.5, so lower means towards minus infinity, not towards
  // zero. 1.25 and 0.5 are exact in float, which makes the ties real and allows exact comparison.
  SetVector(F(BodySetAngularVel), body, {1.25f, 1.3f, -1.25f});
  const FbHandle gyro = Gyroscope(body, 1000, 0.5f);
  EXPECT_EQ(ReadF(F(SensorGetResolution), gyro), 0.5f);
  AwaitFreshSample(gyro);
  EXPECT_EQ(Read(F(GyroscopeGetAngleRates), gyro), (std::vector<float>{1.0f, 1.5f, -1.5f}));
  F(SensorDestroy)(gyro);
}

// The body does not turn and the world is not stepped, so once noise is on the reading consists of
// the noise alone.
TEST(FbodeSensor, OneNoiseDrawMovesEveryComponentAlike) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const FbHandle gyro = Gyroscope(body, 1000);
  EXPECT_EQ(ReadF(F(SensorGetNoise), gyro), 0.0f);
  AwaitFreshSample(gyro);
  EXPECT_EQ(Read(F(GyroscopeGetAngleRates), gyro), (std::vector<float>{0, 0, 0}));

  const float amplitude = 1;
  EXPECT_EQ(F(SensorSetNoise)(gyro, 0, &amplitude), 0);
  EXPECT_EQ(ReadF(F(SensorGetNoise), gyro), 1.0f);
  for (int k = 0; k < 3; ++k) {
    AwaitFreshSample(gyro);
    const std::vector<float> rates = Read(F(GyroscopeGetAngleRates), gyro);
    ASSERT_EQ(rates.size(), 3u);
    // A zero would need 2r = 32767, which is odd. The nearest draws, 16383 and 16384, give about
    // -0.00003 and +0.00003.
    EXPECT_NE(rates[0], 0.0f);  // r * 2 / 32767 - 1 is never 0
    EXPECT_LE(std::fabs(rates[0]), 1.0f);
    EXPECT_EQ(rates[1], rates[0]);
    EXPECT_EQ(rates[2], rates[0]);
  }
  F(SensorDestroy)(gyro);
}

TEST(FbodeSensor, DestroyReturnsOnceTheThreadHasEnded) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  // Both counts are taken as baselines, so the checks below hold even if other sampling threads
  // already exist in the process.
  const int library = SamplingThreads();
  const int os = OsSamplingThreads();
  // Rate 0: each thread sleeps 100 ms between samples; destroying one cuts its sleep short.
  std::vector<FbHandle> gyros;
  for (int k = 0; k < 3; ++k) gyros.push_back(Gyroscope(body, 0));
  Await([&] { return SamplingThreads() == library + 3; });
  // Checked without a wait, so a thread must already carry its name when the library counts it.
  EXPECT_EQ(OsSamplingThreads(), os + 3);
  for (FbHandle gyro : gyros) Await([&] { return Samples(gyro) >= 1; });  // sampled at once
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(F(SensorDestroy)(gyros[k]), 0);
    // Counts down from library + 2 after the first destroy to library after the third.
    EXPECT_EQ(SamplingThreads(), library + 2 - k);  // no wait: the thread is gone
    float noise;
    EXPECT_EQ(F(SensorGetNoise)(gyros[k], 0, &noise), kNullArgument);  // the id is gone too
  }
  Await([&] { return OsSamplingThreads() == os; });  // the kernel lets go of a joined thread a moment later

  int32_t camera;
  EXPECT_EQ(F(CameraCreate)(100, body, 0, &camera), 0);
  EXPECT_EQ(SamplingThreads(), library);  // a camera never samples
  EXPECT_EQ(F(SensorDestroy)(static_cast<FbHandle>(camera)), 0);
  // Handle 0 is accepted and answers 0, like a successful destroy.
  EXPECT_EQ(F(SensorDestroy)(0), 0);
}

TEST(FbodeSensor, GenericExportsRefuseWhatIsNoSensor) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const FbHandle gyro = Gyroscope(body, 100);
  int32_t i = 5;
  float f = 1;
  // Besides 0, the loop passes ids of live objects of the wrong type, so a lookup that only asked
  // whether the id exists would fail here.
  for (FbHandle h : {FbHandle{0}, body, scene.world}) {
    EXPECT_EQ(F(SensorSetSamplingRate)(h, 0, &i), kNullArgument);
    EXPECT_EQ(F(SensorGetSamplingRate)(h, 0, &i), kNullArgument);
    EXPECT_EQ(F(SensorSetNoise)(h, 0, &f), kNullArgument);
    EXPECT_EQ(F(SensorGetNoise)(h, 0, &f), kNullArgument);
    EXPECT_EQ(F(SensorGetResolution)(h, 0, &f), kNullArgument);
    EXPECT_EQ(F(SensorDestroy)(h), 0);  // ignored
  }
  EXPECT_EQ(F(SensorSetSamplingRate)(gyro, 0, nullptr), kNullArgument);
  EXPECT_EQ(F(SensorSetNoise)(gyro, 0, nullptr), kNullArgument);
  FbArray out = nullptr;
  EXPECT_EQ(F(CompassGetOrientation)(gyro, 0, &out), kNullArgument);  // a gyroscope is no compass
  // A refused getter leaves the output untouched, so there is no array to dispose of.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(F(GyroscopeGetAngleRates)(gyro, 0, nullptr), kNullArgument);
  F(SensorDestroy)(gyro);
}

TEST(FbodeSensor, CreatorsRefuseMissingObjects) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const FbHandle hinge = HingeToWorld(scene, body);
  int32_t out = 0;
  const int library = SamplingThreads();
  // Each entry spoils one argument or more of a creator, either with 0 or with a live object of
  // the wrong type, such as a world or a hinge in place of a body.
  const std::function<int32_t(int32_t*)> refused[] = {
      [&](int32_t* o) { return F(GPSCreate)(10, 0, body, 0, o); },
      [&](int32_t* o) { return F(GPSCreate)(10, scene.world, 0, 0, o); },
      [&](int32_t* o) { return F(AccelerometerCreate)(10, scene.world, scene.world, 0, o); },
      [&](int32_t* o) { return F(IMUCreate)(10, body, body, 0, o); },
      [&](int32_t* o) { return F(EncoderCreate)(10, scene.world, 0, 0, 1, 0, o); },
      [&](int32_t* o) { return F(EncoderCreate)(10, 0, hinge, 0, 1, 0, o); },
      // a force sensor without a body would call ODE with none at every step
      [&](int32_t* o) { return F(ForceSensorCreate)(10, scene.world, 0, 0, o); },
      [&](int32_t* o) { return F(CompassCreate)(10, 0, 0, o); },
      [&](int32_t* o) { return F(GyroscopeCreate)(10, hinge, 0, o); },
      [&](int32_t* o) { return F(CameraCreate)(10, 0, 0, o); },
  };
  for (const auto& create : refused) {
    EXPECT_EQ(create(&out), kNullArgument);
    // out is shared by all the cases and must stay 0, so a creator that wrote an id before
    // refusing would be caught.
    EXPECT_EQ(out, 0);
  }
  EXPECT_EQ(F(GPSCreate)(10, scene.world, body, 0, nullptr), kNullArgument);
  EXPECT_EQ(F(ForceSensorCreate)(10, scene.world, body, 0, nullptr), kNullArgument);
  // Read at once: a refused creator must not have started a thread.
  EXPECT_EQ(SamplingThreads(), library);
}

// One row of the GPS table: the body's state and the sensor's settings, then the five readings
// expected from them.
struct GpsCase {
  const char* what;
  std::vector<float> position, velocity;
  float resolution, noise;
  float latitude, longitude, altitude, speed, track;
};

TEST(FbodeGps, ReadsPositionAndMotionAboutTheWorldsOrigin) {
  Scene scene;
  const float latitude = 10, longitude = 20, altitude = 100;
  F(WorldSetLatitude)(scene.world, 0, &latitude);
  F(WorldSetLongitude)(scene.world, 0, &longitude);
  F(WorldSetAltitude)(scene.world, 0, &altitude);
  const FbHandle body = FreeBody(scene);
  // Metres become degrees on a sphere: pi times its radius northward adds 180, giving latitude 190
  // with no wrap. 1000 m east adds 0.0089932 degrees, with no correction for latitude. Speed is in
  // knots: sqrt(2) m/s is 2.749. Track runs clockwise from north, so +x is 90 and -y is 180. With
  // resolution 1, 0.2 m/s (0.39 knots) reads 0, and so does the track. With 0.5, altitude 0.25 is
  // a tie and goes to 0, while 5.83 knots goes to 6.
  const GpsCase cases[] = {
      {"half a meridian north", {0, 20015099.362391185f, 5}, {0, 0, 0}, 0, 0, 190, 20, 105, 0, 0},
      {"east and north", {1000, 0, 0}, {1, 1, 0}, 0, 0, 10, 20.0089932f, 100, 2.7490105f, 45},
      {"noise has no effect", {0, 0, 0}, {1, 0, 0}, 0, 5, 10, 20, 100, 1.943844f, 90},
      {"resolution 1 at 0.2 m/s", {0, 0, 1.25f}, {0.2f, 0, 0}, 1, 0, 10, 20, 101, 0, 0},
      {"altitude to the lower half", {0, 0, -99.75f}, {0, -3, 0}, 0.5f, 0, 10, 20, 0, 6, 180},
  };
  for (const GpsCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetVector(F(BodySetPosition), body, {c.position[0], c.position[1], c.position[2]});
    // The world is not stepped in this test, so gravity cannot alter the velocity before it is
    // sampled.
    SetVector(F(BodySetLinearVel), body, {c.velocity[0], c.velocity[1], c.velocity[2]});
    int32_t id;
    // A new sensor for each row, since the resolution is given at creation.
    const FbHandle gps = Make(F(GPSCreate)(1000, scene.world, body, c.resolution, &id), id);
    F(SensorSetNoise)(gps, 0, &c.noise);
    AwaitFreshSample(gps);
    EXPECT_NEAR(ReadF(F(GPSGetLatitude), gps), c.latitude, 1e-4);
    EXPECT_NEAR(ReadF(F(GPSGetLongitude), gps), c.longitude, 1e-4);
    EXPECT_NEAR(ReadF(F(GPSGetAltitude), gps), c.altitude, 1e-4);
    EXPECT_NEAR(ReadF(F(GPSGetGroundSpeed), gps), c.speed, 1e-5);
    EXPECT_NEAR(ReadF(F(GPSGetTrackAngle), gps), c.track, 1e-4);
    F(SensorDestroy)(gps);
  }
}

TEST(FbodeAccelerometer, ARestingBodyReadsGravityUpAndTheImuAgrees) {
  Scene scene;
  FbHandle geom;
  const FbHandle body = scene.Box(0, 0, 0.5f, 1, 1, &geom);
  scene.Ground();
  int32_t a, i;
  const FbHandle accelerometer = Make(F(AccelerometerCreate)(1000, scene.world, body, 0, &a), a);
  const FbHandle imu = Make(F(IMUCreate)(1000, scene.world, body, 0, &i), i);
  // Lets the contact with the ground settle, so that the body is held up rather than falling when
  // the readings are taken.
  for (int k = 0; k < 20; ++k) scene.Tick();
  AwaitFreshSample(accelerometer);
  AwaitFreshSample(imu);
  for (const std::vector<float>& v : {Read(F(AccelerometerGetAcceleration), accelerometer),
                                      Read(F(IMUGetAcceleration), imu)}) {
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 0, 0.05);
    EXPECT_NEAR(v[1], 0, 0.05);
    // An accelerometer at rest shows the push of the ground, +9.81 along the body's upward z, not
    // the pull of gravity.
    EXPECT_NEAR(v[2], 9.81, 0.05);
  }
  // Quaternions are ordered w, x, y, z, so this is the unturned pose.
  ExpectNear(Read(F(IMUGetOrientation), imu), {1, 0, 0, 0});
  ExpectNear(Read(F(IMUGetAngleRates), imu), {0, 0, 0});

  // The IMU's noise reaches its velocity only.
  const float amplitude = 0.5f;
  F(SensorSetNoise)(imu, 0, &amplitude);
  AwaitFreshSample(imu);
  const std::vector<float> velocity = Read(F(IMUGetVelocity), imu);
  ASSERT_EQ(velocity.size(), 3u);
  // The body itself is almost at rest, so the reading is the noise, at most 0.5, with a little
  // room for leftover motion. One draw shifts all three components, hence the equality below.
  EXPECT_LE(std::fabs(velocity[0]), 0.501);
  EXPECT_NEAR(velocity[1], velocity[0], 1e-4);
  EXPECT_NEAR(velocity[2], velocity[0], 1e-4);
  ExpectNear(Read(F(IMUGetOrientation), imu), {1, 0, 0, 0});

  // Turned half round about x, the body sees gravity pointing down its own z axis.
  SetVector(F(BodySetQuaternion), body, {0, 1, 0, 0});
  // The quaternion 0, 1, 0, 0 is cos 90 and sin 90 degrees about x. A turned cube still rests on a
  // face, and its z axis now points down, so the same upward push reads negative.
  for (int k = 0; k < 5; ++k) scene.Tick();
  AwaitFreshSample(accelerometer);
  EXPECT_NEAR(Read(F(AccelerometerGetAcceleration), accelerometer)[2], -9.81, 0.05);
  F(SensorDestroy)(accelerometer);
  F(SensorDestroy)(imu);
}

TEST(FbodeEncoder, CountsWholeTurnsBothWays) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const FbHandle hinge = HingeToWorld(scene, body);
  const float scale = 2;
  int32_t id;
  const FbHandle encoder = Make(F(EncoderCreate)(1000, scene.world, hinge, 0, scale, 0, &id), id);
  AwaitFreshSample(encoder);
  EXPECT_NEAR(ReadF(F(EncoderGetPosition), encoder), 0, 1e-6);

  SetVector(F(BodySetAngularVel), body, {0, 0, static_cast<float>(2 * kPi)});  // a turn a second
  // 200 steps of 0.01 s make two turns, or 4 pi radians, which scale 2 doubles to about 25.13.
  // ODE's hinge angle stays within one turn, so whole turns must be counted. The loop does not
  // wait for samples, so the count must hold however many steps pass between two of them.
  for (int k = 0; k < 200; ++k) F(WorldStep)(scene.world, 0.01f);
  AwaitFreshSample(encoder);
  EXPECT_NEAR(ReadF(F(EncoderGetPosition), encoder), 4 * kPi * scale, 0.01);

  SetVector(F(BodySetAngularVel), body, {0, 0, static_cast<float>(-2 * kPi)});
  float last = ReadF(F(EncoderGetPosition), encoder);
  for (int k = 0; k < 125; ++k) {
    F(WorldStep)(scene.world, 0.01f);
    // Checks after each quarter turn back, when the reading should have dropped by pi. A lost turn
    // count would show as a jump upwards.
    if (k % 25 == 24) {
      AwaitFreshSample(encoder);
      const float now = ReadF(F(EncoderGetPosition), encoder);
      EXPECT_LT(now, last);
      last = now;
    }
  }
  // 0.75 of a turn is left: 1.5 pi radians, or about 9.42 after scaling.
  EXPECT_NEAR(last, 1.5 * kPi * scale, 0.01);  // 2 turns forward, 1.25 back
  F(SensorDestroy)(encoder);
}

TEST(FbodeForceSensor, AttachesAtItsFirstStepAndDetachesWhenDestroyed) {
  Scene scene;
  const FbHandle loose = FreeBody(scene);
  int32_t a, b;
  // This body has no joint, so its sensor finds nothing to attach to and must read zeros even
  // while the body falls.
  const FbHandle unattached = Make(F(ForceSensorCreate)(1000, scene.world, loose, 0, &a), a);

  const FbHandle held = FreeBody(scene, 5, 0, 0);
  // The anchor lies at the body's centre, so gravity has no lever arm and the hinge's force is
  // purely vertical.
  const FbHandle hinge = HingeToWorld(scene, held, 5, 0, 0);
  const FbHandle sensor = Make(F(ForceSensorCreate)(1000, scene.world, held, 0, &b), b);
  // Starts at -1 so that the 0 below is known to come from the call.
  int32_t feedback = -1;
  F(JTGetFeedback)(hinge, &feedback);
  EXPECT_EQ(feedback, 0);  // not before the first step
  for (int k = 0; k < 5; ++k) F(WorldStep)(scene.world, 0.01f);
  F(JTGetFeedback)(hinge, &feedback);
  EXPECT_NE(feedback, 0);

  AwaitFreshSample(unattached);
  AwaitFreshSample(sensor);
  for (VectorGetter get : {F(ForceSensorGetForce), F(ForceSensorGetFBF1), F(ForceSensorGetFBT1),
                           F(ForceSensorGetFBF2), F(ForceSensorGetFBT2)}) {
    EXPECT_EQ(Read(get, unattached), (std::vector<float>{0, 0, 0}));
  }
  // The hinge holds the unit mass up: it pushes with m g along +z, in the body's frame too.
  const std::vector<float> force = Read(F(ForceSensorGetForce), sensor);
  const std::vector<float> f1 = Read(F(ForceSensorGetFBF1), sensor);
  ASSERT_EQ(force.size(), 3u);
  EXPECT_NEAR(force[2], 9.81, 0.05);
  EXPECT_NEAR(f1[2], 9.81, 0.05);
  EXPECT_EQ(Read(F(ForceSensorGetFBF2), sensor), (std::vector<float>{0, 0, 0}));  // no second body

  EXPECT_EQ(F(SensorDestroy)(sensor), 0);
  F(JTGetFeedback)(hinge, &feedback);
  EXPECT_EQ(feedback, 0);
  // Destroying the sensor must clear the joint's feedback pointer before the record goes, because
  // ODE writes through that pointer on every step.
  F(WorldStep)(scene.world, 0.01f);  // ODE no longer writes to the freed record
  F(SensorDestroy)(unattached);

  // A joint chosen before the first step takes the record instead of the body's first.
  const FbHandle second = HingeToWorld(scene, held, 5, 0, 0);
  int32_t c;
  const FbHandle chosen = Make(F(ForceSensorCreate)(1000, scene.world, held, 0, &c), c);
  // The choice has to precede the step, since the record is attached during it. The body now has
  // two hinges, and the checks below show that just the chosen one receives a record.
  EXPECT_EQ(F(ForceSensorSetAttachedJoint)(chosen, second), 0);
  EXPECT_EQ(F(ForceSensorSetAttachedJoint)(0, second), kNullArgument);
  F(WorldStep)(scene.world, 0.01f);
  F(JTGetFeedback)(second, &feedback);
  EXPECT_NE(feedback, 0);
  F(JTGetFeedback)(hinge, &feedback);
  EXPECT_EQ(feedback, 0);
  F(SensorDestroy)(chosen);
}

TEST(FbodeCamera, LooksAlongTheBodysYAxis) {
  Scene scene;
  const FbHandle body = FreeBody(scene, 1, 2, 3);
  int32_t id;
  const FbHandle camera = Make(F(CameraCreate)(30, body, 0, &id), id);
  // Read without waiting for a sample: a camera has no thread, so its pose is worked out from the
  // body when asked. The target is the position plus the body's unit y axis, (1, 2, 3) + (0, 1,
  // 0), exact while the body is unturned.
  EXPECT_EQ(Read(F(CameraGetPosition), camera), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(Read(F(CameraGetTarget), camera), (std::vector<float>{1, 3, 3}));
  EXPECT_EQ(Read(F(CameraGetUpDirection), camera), (std::vector<float>{0, 0, 1}));
  TurnAboutZ(body, kPi / 2);  // +y turns to -x
  const std::vector<float> target = Read(F(CameraGetTarget), camera);
  // A quarter turn makes the target (1, 2, 3) + (-1, 0, 0) = (0, 2, 3). The sine and cosine are
  // rounded to float, hence the tolerance.
  EXPECT_NEAR(target[0], 0, 1e-6);
  EXPECT_NEAR(target[1], 2, 1e-6);
  F(SensorDestroy)(camera);
}

}  // namespace
}  // namespace fbode_test

// Sensors in real ODE scenes: the framework (rates, noise, resolution, creation and destruction with
// their threads). Tests wait for sample counts.
#define FBODE_TEST_USE_PROBE 1

#include <cmath>
#include <functional>

#include "FbodeSensorHarness.h"

namespace fbode_test {
namespace {

// The id a creator wrote, once its status is checked (id by reference: it is read after the call).
FbHandle Make(int32_t status, const int32_t& id) {
  EXPECT_EQ(status, 0);
  return static_cast<FbHandle>(id);
}

FbHandle Gyroscope(FbHandle body, int32_t rate, float resolution = 0) {
  int32_t id = 0;
  return Make(F(GyroscopeCreate)(rate, body, resolution, &id), id);
}

TEST(FbodeSensor, RatesReadBackThroughTheFloatPeriod) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const struct {
    int32_t rate, reads;
  } cases[] = {{0, 10}, {3, 3}, {13, 12}, {1000, 1000}, {-5, -5}};
  for (const auto& c : cases) {
    const FbHandle gyro = Gyroscope(body, c.rate);
    int32_t rate = 0;
    EXPECT_EQ(F(SensorGetSamplingRate)(gyro, 0, &rate), 0);
    EXPECT_EQ(rate, c.reads) << "created at " << c.rate;
    F(SensorDestroy)(gyro);
  }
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
  SetVector(F(BodySetAngularVel), body, {1.25f, 1.3f, -1.25f});
  const FbHandle gyro = Gyroscope(body, 1000, 0.5f);
  EXPECT_EQ(ReadF(F(SensorGetResolution), gyro), 0.5f);
  AwaitFreshSample(gyro);
  EXPECT_EQ(Read(F(GyroscopeGetAngleRates), gyro), (std::vector<float>{1.0f, 1.5f, -1.5f}));
  F(SensorDestroy)(gyro);
}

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
  const int library = SamplingThreads();
  const int os = OsThreads();
  // Rate 0: each thread sleeps 100 ms between samples; destroying one cuts its sleep short.
  std::vector<FbHandle> gyros;
  for (int k = 0; k < 3; ++k) gyros.push_back(Gyroscope(body, 0));
  Await([&] { return SamplingThreads() == library + 3; });
  EXPECT_EQ(OsThreads(), os + 3);
  for (FbHandle gyro : gyros) Await([&] { return Samples(gyro) >= 1; });  // sampled at once
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(F(SensorDestroy)(gyros[k]), 0);
    EXPECT_EQ(SamplingThreads(), library + 2 - k);  // no wait: the thread is gone
    float noise;
    EXPECT_EQ(F(SensorGetNoise)(gyros[k], 0, &noise), kNullArgument);  // the id is gone too
  }
  Await([&] { return OsThreads() == os; });  // the kernel lets go of a joined thread a moment later
  EXPECT_EQ(F(SensorDestroy)(0), 0);
}

TEST(FbodeSensor, GenericExportsRefuseWhatIsNoSensor) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const FbHandle gyro = Gyroscope(body, 100);
  int32_t i = 5;
  float f = 1;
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
  EXPECT_EQ(F(GyroscopeGetAngleRates)(gyro, 0, nullptr), kNullArgument);
  F(SensorDestroy)(gyro);
}

}  // namespace
}  // namespace fbode_test

// Motor controllers and springs on real ODE joints.
#define FBODE_TEST_USE_PROBE 1

#include <cmath>
#include <functional>
#include <limits>

#include "FbodeSensorHarness.h"

namespace fbode_test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kVelocity = 2;  // ODE's motor-velocity parameter on axis 0
constexpr int32_t kLowStop = 0, kHighStop = 1;

// Makes a controller with default gains. The caller destroys it with MCDestroy.
FbHandle Controller(FbHandle world) {
  int32_t id = 0;
  EXPECT_EQ(F(MCCreate)(world, &id), 0);
  return static_cast<FbHandle>(id);
}

// The controllers act by writing this joint parameter, so reading it back shows what a controller
// asked for without depending on how the body then moved.
float MotorVelocity(FbHandle joint) {
  float v = -1;
  EXPECT_EQ(F(JTGetParam)(joint, kVelocity, &v), 0);
  return v;
}

void SetMotorVelocity(FbHandle joint, float v) { EXPECT_EQ(F(JTSetParam)(joint, kVelocity, v), 0); }

TEST(FbodeMotorController, DefaultsAndRefusedValues) {
  Scene scene;
  const FbHandle c = Controller(scene.world);
  int32_t rate = 0;
  EXPECT_EQ(ReadF(F(MCGetKp), c), 10.0f);
  EXPECT_EQ(ReadF(F(MCGetKi), c), 0.0f);
  EXPECT_EQ(ReadF(F(MCGetKd), c), 0.0f);
  F(MCGetPIDLoopRate)(c, 0, &rate);
  EXPECT_EQ(rate, 100);

  // The setters take their values by pointer, so the inputs need storage; the same goes for the
  // gains below.
  const int32_t rates[] = {99, 0, -1};
  EXPECT_EQ(F(MCSetPIDLoopRate)(c, 0, &rates[0]), 0);
  F(MCGetLoopRate)(c, 0, &rate);
  EXPECT_EQ(rate, 98);  // 1 / (1 / 99) is 98.99999999999999
  for (const int32_t& refused : {rates[1], rates[2]}) EXPECT_EQ(F(MCSetPIDLoopRate)(c, 0, &refused), fbode::kBadGain);
  // The refused rates left the earlier value in place. Both rate getters answer the same number.
  F(MCGetPIDLoopRate)(c, 0, &rate);
  EXPECT_EQ(rate, 98);

  const float gains[] = {-0.5f, std::numeric_limits<float>::quiet_NaN(), 2.5f};
  // A negative gain and one that is not a number are refused alike, and the reads below show the
  // defaults unchanged.
  EXPECT_EQ(F(MCSetKi)(c, 0, &gains[0]), fbode::kBadGain);
  EXPECT_EQ(F(MCSetKd)(c, 0, &gains[1]), fbode::kBadGain);
  EXPECT_EQ(ReadF(F(MCGetKi), c), 0.0f);
  EXPECT_EQ(ReadF(F(MCGetKd), c), 0.0f);
  EXPECT_EQ(F(MCSetKp)(c, 0, &gains[2]), 0);
  EXPECT_EQ(ReadF(F(MCGetKp), c), 2.5f);

  float f;
  EXPECT_EQ(F(MCSetKp)(0, 0, &gains[2]), kNullArgument);
  EXPECT_EQ(F(MCSetKp)(c, 0, nullptr), kNullArgument);
  EXPECT_EQ(F(MCGetKd)(scene.world, 0, &f), kNullArgument);
  EXPECT_EQ(F(MCSetPIDLoopRate)(c, 0, nullptr), kNullArgument);
  EXPECT_EQ(F(MCAddJoint)(c, 0, 0, 1), kNullArgument);
  EXPECT_EQ(F(MCAddJoint)(0, c, 0, 1), kNullArgument);
  EXPECT_EQ(F(MCPositionControl)(0, 1), kNullArgument);
  EXPECT_EQ(F(MCCreate)(scene.world, nullptr), kNullArgument);
  EXPECT_EQ(F(MCDestroy)(c), 0);
  // The destroyed controller's id is refused by a getter, while destroying a zero handle is
  // accepted.
  EXPECT_EQ(F(MCGetKp)(c, 0, &f), kNullArgument);
  EXPECT_EQ(F(MCDestroy)(0), 0);
}

TEST(FbodeMotorController, PositionStepTakesTheShortWayUnlessAStopIsInIt) {
  // The plain error is setpoint - angle: -3 - 3 = -6. Adding a full turn gives 0.283, the short
  // way, which crosses pi. A high stop at 3.1 lies between 3.0 and pi and blocks that way, so the
  // error stays -6. The low-stop rows mirror this.
  const struct {
    const char* what;
    double angle;
    float setpoint, low, high;
    double error;
  } cases[] = {
      {"forward through pi", 3.0, -3.0f, -INFINITY, INFINITY, 2 * kPi - 6},
      {"back the long way before a high stop", 3.0, -3.0f, -INFINITY, 3.1f, -6},
      {"back through -pi", -3.0, 3.0f, -INFINITY, INFINITY, 6 - 2 * kPi},
      {"forward the long way before a low stop", -3.0, 3.0f, -3.1f, INFINITY, 6},
      {"plain", 0.5, 1.0f, -INFINITY, INFINITY, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    const FbHandle body = FreeBody(scene);
    const FbHandle hinge = HingeToWorld(scene, body);
    // The turn comes after the hinge is made, so the hinge reads c.angle relative to its zero.
    TurnAboutZ(body, c.angle);
    F(HJSetParam)(hinge, kLowStop, &c.low);
    F(HJSetParam)(hinge, kHighStop, &c.high);
    const FbHandle mc = Controller(scene.world);
    EXPECT_EQ(F(MCAddJoint)(mc, hinge, 0, 1), 0);
    EXPECT_EQ(F(MCPositionControl)(mc, c.setpoint), 0);
    // The step must cover at least one loop period, by default 1 / 100 = 0.01, or the loop
    // wouldn't run and the velocity would stay unset.
    F(WorldStep)(scene.world, 0.025f);
    // With the default gains of 10, 0 and 0 the output is 10 x error, so the first row expects
    // 2.83.
    EXPECT_NEAR(MotorVelocity(hinge), 10 * c.error, 1e-4);
    F(MCDestroy)(mc);
  }

  // A slider's error is a distance: never wrapped. The gear ratio divides the setpoint.
  Scene scene;
  const FbHandle body = FreeBody(scene);
  int32_t slider;
  F(SJCreate)(scene.world, 0, &slider);
  F(JTAttach)(static_cast<FbHandle>(slider), body, 0);
  SetVector(F(SJSetAxis), static_cast<FbHandle>(slider), {1, 0, 0});
  const FbHandle mc = Controller(scene.world);
  F(MCAddJoint)(mc, static_cast<FbHandle>(slider), 0, 2);
  F(MCPositionControl)(mc, 20);
  F(WorldStep)(scene.world, 0.025f);
  // The error is 20 / 2 - 0 = 10, times the gain 10. Wrapped like an angle it would be 10 - 4 pi =
  // -2.57 and give about -25.7.
  EXPECT_NEAR(MotorVelocity(static_cast<FbHandle>(slider)), 100, 1e-4);
  F(MCDestroy)(mc);
}

TEST(FbodeMotorController, TheLoopRunsAtItsOwnRateAndCarriesTheRemainder) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const FbHandle hinge = HingeToWorld(scene, body);
  const FbHandle mc = Controller(scene.world);  // period 0.01
  F(MCAddJoint)(mc, hinge, 0, 1);
  F(MCPositionControl)(mc, 1);
  // Trace with the period 0.01: 0.025 runs and leaves 0.005; adding 0.004 makes 0.009, too little;
  // adding 0.001 reaches 0.01 and runs, leaving 0; 0.002 is too little again.
  const struct {
    float step;
    bool runs;
  } steps[] = {{0.025f, true}, {0.004f, false}, {0.001f, true}, {0.002f, false}};  // carries 0.005, then 0
  for (const auto& s : steps) {
    // 123 is a marker that the loop overwrites when it runs, so any other value afterwards means
    // that it ran.
    SetMotorVelocity(hinge, 123);
    F(WorldStep)(scene.world, s.step);
    EXPECT_EQ(MotorVelocity(hinge) != 123, s.runs) << "step " << s.step;
  }
  F(MCDestroy)(mc);

  // A step of several periods runs the loop once: the derivative of a first run is e / period,
  // a second run in the same step would have set 0.
  const FbHandle d = Controller(scene.world);
  // With kp at 0 the output is the derivative term alone, which makes the number of runs visible.
  const float kp = 0, kd = 1;
  F(MCSetKp)(d, 0, &kp);
  F(MCSetKd)(d, 0, &kd);
  F(MCAddJoint)(d, hinge, 0, 1);
  F(MCPositionControl)(d, 0.5f);
  F(WorldStep)(scene.world, 0.055f);
  // The error is divided by the loop period, not by the step: 0.5 / 0.01 = 50, where the step of
  // 0.055 would give about 9.1.
  EXPECT_NEAR(MotorVelocity(hinge), 0.5 / 0.01, 1e-3);
  F(MCDestroy)(d);
}

TEST(FbodeMotorController, VelocityAndForceModesByGearRatio) {
  Scene scene;
  const FbHandle geared = FreeBody(scene);
  const FbHandle hinge = HingeToWorld(scene, geared);
  const FbHandle idle = FreeBody(scene, 3, 0, 0);
  const FbHandle unGeared = HingeToWorld(scene, idle, 3, 0, 0);
  const FbHandle ballBody = FreeBody(scene, 6, 0, 0);
  int32_t ball;
  F(BJCreate)(scene.world, 0, &ball);
  F(JTAttach)(static_cast<FbHandle>(ball), ballBody, 0);
  const FbHandle mc = Controller(scene.world);
  // Three joints cover the cases: a hinge with ratio 2, a hinge with ratio 0, and a ball joint,
  // which has no single axis to drive.
  F(MCAddJoint)(mc, hinge, 0, 2);
  F(MCAddJoint)(mc, unGeared, 0, 0);
  F(MCAddJoint)(mc, static_cast<FbHandle>(ball), 0, 2);

  SetMotorVelocity(unGeared, 7);
  EXPECT_EQ(F(MCVelocityControl)(mc, 4), 0);
  // The velocity is 4 / 2 = 2. No step lies between the call and this read, so velocity mode
  // writes the joint at once.
  EXPECT_EQ(MotorVelocity(hinge), 2.0f);
  EXPECT_EQ(MotorVelocity(unGeared), 7.0f);  // ratio 0: left alone

  EXPECT_EQ(F(MCForceControl)(mc, 3), 0);
  for (int k = 0; k < 2; ++k) {
    F(WorldStep)(scene.world, 0.01f);
    // Force is multiplied by the ratio where velocity is divided: 3 x 2 = 6 about z. It reads 6
    // after both steps, so it is renewed for each step and doesn't add up to 12.
    EXPECT_EQ(Read(F(BodyGetTorque), geared), (std::vector<float>{0, 0, 6})) << "after step " << k;
    // The ball joint's ratio is 2 as well, yet its body gets neither torque nor force.
    EXPECT_EQ(Read(F(BodyGetTorque), ballBody), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(Read(F(BodyGetForce), ballBody), (std::vector<float>{0, 0, 0}));
  }
  F(MCDestroy)(mc);
}

TEST(FbodeMotorController, SetpointsWithoutAFiniteErrorNeverHangAStep) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const FbHandle hinge = HingeToWorld(scene, body);
  const FbHandle mc = Controller(scene.world);
  F(MCAddJoint)(mc, hinge, 0, 1);
  // Infinite and not-a-number setpoints must leave the motor alone. The huge finite ones need a
  // wrap that doesn't subtract turns one by one: near 1e30 neighbouring doubles are about 1.4e14
  // apart, so taking off 2 pi changes nothing and such a loop wouldn't end.
  const struct {
    float setpoint;
    bool moves;
  } cases[] = {{INFINITY, false}, {-INFINITY, false}, {std::numeric_limits<float>::quiet_NaN(), false},
               {1e30f, true}, {-3.4e38f, true}};
  for (const auto& c : cases) {
    SetMotorVelocity(hinge, 123);
    F(MCPositionControl)(mc, c.setpoint);
    EXPECT_EQ(F(WorldStep)(scene.world, 0.025f), 0);
    const float v = MotorVelocity(hinge);
    if (c.moves) {
      // An error of at most pi times the default gain 10 bounds the velocity at about 31.4; the
      // small extra covers rounding.
      EXPECT_LE(std::fabs(v), 10 * kPi + 1e-3) << c.setpoint;  // the error wrapped into [-pi, pi]
    } else {
      EXPECT_EQ(v, 123.0f) << c.setpoint;
    }
  }
  F(MCDestroy)(mc);
}

// The piston and hinge creators share one signature, so the export to call is passed in. The
// caller destroys the spring.
FbHandle Spring(decltype(&PistonSpringCreate) create, FbHandle joint, float rest, float stiffness, float damping) {
  int32_t id = 0;
  EXPECT_EQ(create(joint, rest, stiffness, damping, &id), 0);
  return static_cast<FbHandle>(id);
}

// Runs one spring's share of a step without stepping the world, so the force it adds can be read
// from the body before ODE uses it up and moves the body.
void PreStep(FbHandle spring) { ASSERT_EQ(P(FbodeProbeSpringPreStep, int32_t (*)(uint32_t))(spring), 0); }

TEST(FbodeSpring, APistonSpringPushesTowardRestLessDamping) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  int32_t piston;
  F(PJCreate)(scene.world, 0, &piston);
  const FbHandle pj = static_cast<FbHandle>(piston);
  F(JTAttach)(pj, body, 0);
  SetVector(F(PJSetAnchor), pj, {0, 0, 0});
  SetVector(F(PJSetAxis), pj, {1, 0, 0});
  // The body moves after the anchor and axis are set, so the piston's zero stays at the origin and
  // it now reads 0.4.
  SetVector(F(BodySetPosition), body, {0.4f, 0, 0});
  SetVector(F(BodySetLinearVel), body, {1, 0, 0});
  // The expected forces rest on this position and rate, so the test stops here if the set-up
  // didn't give them.
  ASSERT_NEAR(ReadF(F(PJGetPosition), pj), 0.4, 1e-6);
  ASSERT_NEAR(ReadF(F(PJGetPositionRate), pj), 1.0, 1e-6);

  // Force is (rest - position) x stiffness - damping x rate, with position 0.4 and rate 1: 0.1 x
  // 100 - 10 = 0, then 10 - 0 = 10, then 0 - 3 = -3.
  const struct {
    float rest, stiffness, damping, force;
  } cases[] = {{0.5f, 100, 10, 0}, {0.5f, 100, 0, 10}, {0.4f, 100, 3, -3}};
  for (const auto& c : cases) {
    const FbHandle spring = Spring(F(PistonSpringCreate), pj, c.rest, c.stiffness, c.damping);
    // Forces add up on a body until a step clears them, and no step runs here, so what the
    // previous spring added must be removed.
    SetVector(F(BodySetForce), body, {0, 0, 0});
    PreStep(spring);
    const std::vector<float> force = Read(F(BodyGetForce), body);
    EXPECT_NEAR(force[0], c.force, 1e-4) << c.rest << " " << c.stiffness << " " << c.damping;
    EXPECT_EQ(force[1], 0.0f);
    EXPECT_EQ(F(SpringDestroy)(spring), 0);
  }

  // On a hinge a piston spring does nothing, and a hinge spring nothing on a piston.
  const FbHandle hinge = HingeToWorld(scene, FreeBody(scene, 3, 0, 0), 3, 0, 0);
  // Creating a spring on the wrong kind of joint succeeds; the mismatch shows later, when the
  // spring adds nothing.
  const FbHandle wrongA = Spring(F(PistonSpringCreate), hinge, 1, 100, 0);
  const FbHandle wrongB = Spring(F(HingeSpringCreate), pj, 1, 100, 0);
  SetVector(F(BodySetForce), body, {0, 0, 0});
  PreStep(wrongA);
  PreStep(wrongB);
  int32_t hinged = 0;
  // The hinge's body was made inside the call above and has no variable, so it is fetched back
  // from the joint.
  F(JTGetBody)(hinge, 0, &hinged);
  EXPECT_EQ(Read(F(BodyGetTorque), static_cast<FbHandle>(hinged)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(Read(F(BodyGetForce), body), (std::vector<float>{0, 0, 0}));
  F(SpringDestroy)(wrongA);
  F(SpringDestroy)(wrongB);

  int32_t out = 0;
  EXPECT_EQ(F(PistonSpringCreate)(0, 1, 1, 1, &out), kNullArgument);
  // A body's id is refused here, unlike a joint of the wrong type.
  EXPECT_EQ(F(HingeSpringCreate)(body, 1, 1, 1, &out), kNullArgument);
  EXPECT_EQ(F(HingeSpringCreate)(hinge, 1, 1, 1, nullptr), kNullArgument);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(F(SpringDestroy)(0), 0);
}

TEST(FbodeSpring, AHingeSpringUnwindsTurnsAndTurnsTheHingeBack) {
  Scene scene;
  const FbHandle body = FreeBody(scene);
  const FbHandle hinge = HingeToWorld(scene, body);
  const FbHandle spring = Spring(F(HingeSpringCreate), hinge, 0, 1, 0);  // torque = -unwound angle
  // The rows depend on their order, because the spring carries its unwound angle from one to the
  // next. Rows two and five both go from 3.0 to -3.0: with a positive rate that is a crossing of
  // pi, giving 2 pi - 3 = 3.283, and with a negative rate a way back through 0, giving -3.
  const struct {
    const char* what;
    double angle;
    float rate;
    double unwound;
  } moves[] = {
      {"forward to 3", 3.0, 1, 3.0},
      {"forward through +pi", -3.0, 1, 2 * kPi - 3.0},
      {"on forward", -2.0, 1, 2 * kPi - 2.0},
      {"back through +pi", 3.0, -1, 3.0},
      {"back through 0", -3.0, -0.5f, -3.0},
      {"back through -pi again", 3.0, -0.5f, 3.0 - 2 * kPi},
  };
  for (const auto& m : moves) {
    TurnAboutZ(body, m.angle);
    // The rate is set by hand because the body is placed, not stepped; its sign tells the spring
    // which way the hinge turned.
    SetVector(F(BodySetAngularVel), body, {0, 0, m.rate});
    SetVector(F(BodySetTorque), body, {0, 0, 0});
    PreStep(spring);
    EXPECT_NEAR(Read(F(BodyGetTorque), body)[2], -m.unwound, 1e-5) << m.what;
  }
  F(SpringDestroy)(spring);

  // With stiffness and damping: (rest - angle) x stiffness - damping x rate.
  TurnAboutZ(body, 0.25);
  SetVector(F(BodySetAngularVel), body, {0, 0, 2});
  // A new spring, made once the hinge stands at 0.25, so it carries none of the turns the first
  // one counted.
  const FbHandle damped = Spring(F(HingeSpringCreate), hinge, 1, 2, 0.5f);
  SetVector(F(BodySetTorque), body, {0, 0, 0});
  PreStep(damped);
  // (1 - 0.25) x 2 - 0.5 x 2 = 0.5.
  EXPECT_NEAR(Read(F(BodyGetTorque), body)[2], 0.5, 1e-5);

  // Stepped, the damped spring brings the hinge to rest at its rest angle.
  for (int k = 0; k < 2000; ++k) F(WorldStep)(scene.world, 0.01f);
  // The loop calls WorldStep alone, so the step itself has to run the spring. 2000 steps of 0.01
  // give 20 time units for the swing to die down.
  EXPECT_NEAR(ReadF(F(HJGetAngle), hinge), 1.0, 1e-3);
  EXPECT_NEAR(ReadF(F(HJGetAngleRate), hinge), 0.0, 1e-3);
  F(SpringDestroy)(damped);
}

}  // namespace
}  // namespace fbode_test

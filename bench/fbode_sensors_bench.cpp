// FBODE's sensors and motor controllers against their baselines in the same run:
// - StepCollideWithSensors: SPCollide + WorldStep (+ emptying the contacts) back to back on 100
//   boxes resting on a plane while 50 sensors of nine kinds sample at 100 to 1000 per second,
//   against the same world without sensors. p99_overshoot_us is the p99 of how much later than its
//   period each sample was taken after the one before: in a loop that holds the ODE lock nearly all
//   the time, samples wait for the gaps between the exports;
// - StepCollideWithIdleSensors: the same with the sensors sampling once a second: what their
//   geometry (rays, bumper spheres) and their step hooks cost without the sampling;
// - SensorsAtSimulationPace (no baseline): the same world stepped 200 times a second, as a
//   simulation in real time steps it; p99_overshoot_us is then the sampling jitter to expect;
// - PositionStep: a motor controller's position step on 10 hinges, against the same ODE calls
//   (angle, stops, motor velocity) and arithmetic made directly.
// Loads the probe build of the module, which runs position steps and observes sample times.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ode/ode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fbrt_sim.h"
#include "physics/FBODE.h"
#include "physics/Sensor.h"

namespace {

fbrt_sim::Runtime& Rt() {
  static auto* rt = [] {
    fbrt_sim::RuntimeOptions options;
    options.moduleName = "fbrt.dll";
    return new fbrt_sim::Runtime(options);
  }();
  return *rt;
}

void* Module() {
  static void* h = [] {
    Rt();
    void* m = dlopen(FBODE_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (m == nullptr) throw std::runtime_error(dlerror());
    reinterpret_cast<void (*)(HMODULE)>(dlsym(m, "SetFBRTModule"))(Rt().Module());
    return m;
  }();
  return h;
}

#define F(name) (reinterpret_cast<decltype(&::name)>(dlsym(Module(), #name)))
#define P(name, type) (reinterpret_cast<type>(dlsym(Module(), #name)))

FbArray Vec(std::initializer_list<float> values) {
  auto newClr = Rt().Export<void** (*)(size_t)>("DSNewHClr");
  FbArray h = reinterpret_cast<FbArray>(newClr(4 + 4 * values.size()));
  const int32_t n = static_cast<int32_t>(values.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, values.begin(), 4 * values.size());
  return h;
}

void Dispose(FbArray h) { Rt().Export<int32_t (*)(void**)>("DSDisposeHandle")(reinterpret_cast<void**>(h)); }

constexpr int kBoxes = 100;
constexpr int kSensors = 50;

// 100 boxes of side 1 on a 10 x 10 grid at 1.2 spacing, resting on the plane z = 0.
struct BoxWorld {
  int32_t world = 0, space = 0, group = 0;
  std::vector<int32_t> bodies, geoms;
  BoxWorld() {
    F(InitODE)();
    F(WorldCreate)(&world);
    F(SSPCreate)(0, &space);
    F(JGCreate)(&group);
    FbArray gravity = Vec({0, 0, -9.81f});
    F(WorldSetGravity)(world, 0, &gravity);
    FbArray plane = Vec({0, 0, 1, 0});
    int32_t id;
    F(PLCreate)(space, &plane, &id);
    FbArray sides = Vec({1, 1, 1});
    int32_t mass;
    F(MassCreate)(&mass);
    F(MassSetBoxTotal)(mass, 1, 1, 1, 1);
    for (int k = 0; k < kBoxes; ++k) {
      int32_t body, box;
      F(BodyCreate)(&body, world);
      F(BXCreate)(space, &sides, &box);
      F(GMSetBody)(box, 0, &body);
      F(BodySetMass)(body, 0, &mass);
      FbArray at = Vec({static_cast<float>(k % 10) * 1.2f, static_cast<float>(k / 10) * 1.2f, 0.49f});
      F(BodySetPosition)(body, 0, &at);
      Dispose(at);
      bodies.push_back(body);
      geoms.push_back(box);
    }
    F(MassDestroy)(mass);
    for (FbArray a : {gravity, plane, sides}) Dispose(a);
  }
  ~BoxWorld() {
    F(WorldDestroy)(world);
    F(SPDestroy)(space);
    F(JGDestroy)(group);
  }
  void Tick(decltype(&SPCollide) collide, decltype(&WorldStep) step, decltype(&JGEmpty) empty) {
    collide(space, world, group);
    step(world, 0.01f);
    empty(group);
  }
};

// When every sample was taken, by sensor, with the period the sensor had at that moment.
struct SampleLog {
  std::mutex lock;
  std::unordered_map<const fbode::Sensor*, std::vector<std::pair<int64_t, float>>> taken;
};
SampleLog& Log() {
  static SampleLog* log = new SampleLog;
  return *log;
}
void Observe(const fbode::Sensor* sensor, int64_t takenNs) {
  const float period = sensor->PeriodMs();
  std::lock_guard<std::mutex> guard(Log().lock);
  Log().taken[sensor].emplace_back(takenNs, period);
}

// How much later than its period each sample was taken after the previous one, p99, in microseconds.
double P99OvershootUs() {
  std::vector<double> late;
  std::lock_guard<std::mutex> guard(Log().lock);
  for (const auto& entry : Log().taken) {
    const auto& s = entry.second;
    for (size_t k = 1; k < s.size(); ++k) {
      late.push_back((s[k].first - s[k - 1].first) / 1000.0 - s[k - 1].second * 1000.0);
    }
  }
  if (late.empty()) return 0;
  std::sort(late.begin(), late.end());
  return late[static_cast<size_t>(0.99 * (late.size() - 1))];
}

// 50 sensors of nine kinds on every other box, at rates from 100 to 1000 per second (or all at
// `rate`), observed while they live.
struct Sensors {
  std::vector<int32_t> sensors, spheres;
  Sensors(const BoxWorld& w, int32_t rate = 0) {
    for (int k = 0; k < kSensors; ++k) {
      const int32_t r = rate != 0 ? rate : 100 + (k % 10) * 100;
      const int32_t body = w.bodies[2 * k];
      int32_t id = 0;
      switch (k % 9) {
        case 0: F(GPSCreate)(r, w.world, body, 0, &id); break;
        case 1: F(AccelerometerCreate)(r, w.world, body, 0, &id); break;
        case 2: F(IMUCreate)(r, w.world, body, 0, &id); break;
        case 3: F(ForceSensorCreate)(r, w.world, body, 0, &id); break;
        case 4: F(CompassCreate)(r, body, 0, &id); break;
        case 5: F(GyroscopeCreate)(r, body, 0, &id); break;
        case 6: {
          // A bumper watches a small sphere inside its box: the box's own contacts still hold it up.
          int32_t sphere;
          F(SPHCreate)(w.space, 0.2f, &sphere);
          F(GMSetBody)(sphere, 0, &body);
          spheres.push_back(sphere);
          F(BumperCreate)(r, w.space, sphere, 0, &id);
          break;
        }
        case 7: F(DSCreate)(r, w.space, body, 0.05f, 5, 0, &id); break;
        default: F(LidarCreate)(r, w.space, body, -60, 60, 30, 0.05f, 5, 0, &id); break;
      }
      sensors.push_back(id);
    }
    P(FbodeProbeSetSampleObserver, void (*)(fbode::SampleObserver))(Observe);
  }
  ~Sensors() {
    P(FbodeProbeSetSampleObserver, void (*)(fbode::SampleObserver))(nullptr);
    for (int32_t s : sensors) F(SensorDestroy)(s);
    for (int32_t g : spheres) F(GMDestroy)(g);
    std::lock_guard<std::mutex> guard(Log().lock);
    Log().taken.clear();
  }
};

void StepCollide(benchmark::State& state, bool withSensors, int32_t rate) {
  BoxWorld w;
  std::unique_ptr<Sensors> sensors;
  if (withSensors) sensors = std::make_unique<Sensors>(w, rate);
  auto collide = F(SPCollide);
  auto step = F(WorldStep);
  auto empty = F(JGEmpty);
  for (auto _ : state) w.Tick(collide, step, empty);
  if (withSensors && rate == 0) state.counters["p99_overshoot_us"] = P99OvershootUs();
}

void BM_StepCollideWithSensors(benchmark::State& state) { StepCollide(state, true, 0); }
void Baseline_StepCollideWithSensors(benchmark::State& state) { StepCollide(state, false, 0); }
void BM_StepCollideWithIdleSensors(benchmark::State& state) { StepCollide(state, true, 1); }
void Baseline_StepCollideWithIdleSensors(benchmark::State& state) { StepCollide(state, false, 0); }

void BM_SensorsAtSimulationPace(benchmark::State& state) {
  BoxWorld w;
  Sensors sensors(w);
  auto collide = F(SPCollide);
  auto step = F(WorldStep);
  auto empty = F(JGEmpty);
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    w.Tick(collide, step, empty);
    next += std::chrono::milliseconds(5);
    std::this_thread::sleep_until(next);
  }
  state.counters["p99_overshoot_us"] = P99OvershootUs();
}

constexpr int kJoints = 10;

void BM_PositionStep(benchmark::State& state) {
  F(InitODE)();
  int32_t world, controller;
  F(WorldCreate)(&world);
  F(MCCreate)(world, &controller);
  for (int k = 0; k < kJoints; ++k) {
    int32_t body, hinge;
    F(BodyCreate)(&body, world);
    F(HJCreate)(world, 0, &hinge);
    F(JTAttach)(hinge, body, 0);
    FbArray axis = Vec({0, 0, 1});
    F(HJSetAxis)(hinge, 0, &axis);
    Dispose(axis);
    F(MCAddJoint)(controller, hinge, 0, 1);
  }
  F(MCPositionControl)(controller, 1);
  auto run = P(FbodeProbeStepPosition, int32_t (*)(uint32_t, int32_t));
  while (state.KeepRunningBatch(100)) run(controller, 100);
  F(MCDestroy)(controller);
  F(WorldDestroy)(world);
}

struct Pid {
  double setpoint = 1, kp = 10, ki = 0, kd = 0, period = 0.01, limit = 10;
  double integral = 0, previous = 0;
};

// The position step's ODE calls and arithmetic, with ODE's joints in hand.
__attribute__((noinline)) void StepDirectly(const std::vector<dJointID>& hinges, Pid* pid) {
  for (dJointID j : hinges) {
    const double p = dJointGetHingeAngle(j);
    double e = pid->setpoint - p;
    if (e > M_PI || e < -M_PI) e = std::remainder(e, 2 * M_PI);
    const double low = dJointGetHingeParam(j, dParamLoStop), high = dJointGetHingeParam(j, dParamHiStop);
    if (p + e > high) {
      e -= 2 * M_PI;
    } else if (p + e < low) {
      e += 2 * M_PI;
    }
    pid->integral = std::clamp(pid->integral + e, -pid->limit, pid->limit);
    const double out = pid->kp * e + pid->ki * pid->integral * pid->period + pid->kd * (e - pid->previous) / pid->period;
    pid->previous = e;
    dJointSetHingeParam(j, dParamVel, out);
  }
}

void Baseline_PositionStep(benchmark::State& state) {
  F(InitODE)();
  dWorldID world = dWorldCreate();
  std::vector<dJointID> hinges;
  for (int k = 0; k < kJoints; ++k) {
    dBodyID body = dBodyCreate(world);
    dJointID hinge = dJointCreateHinge(world, nullptr);
    dJointAttach(hinge, body, nullptr);
    dJointSetHingeAxis(hinge, 0, 0, 1);
    hinges.push_back(hinge);
  }
  Pid pid;
  while (state.KeepRunningBatch(100)) {
    for (int k = 0; k < 100; ++k) StepDirectly(hinges, &pid);
  }
  dWorldDestroy(world);
}

BENCHMARK(BM_StepCollideWithSensors)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Baseline_StepCollideWithSensors)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_StepCollideWithIdleSensors)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Baseline_StepCollideWithIdleSensors)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SensorsAtSimulationPace)->Unit(benchmark::kMillisecond)->Iterations(400)->UseRealTime();
BENCHMARK(BM_PositionStep);
BENCHMARK(Baseline_PositionStep);

}  // namespace

// Helpers for tests of sensors, motor controllers and springs through the probe build of FBODE:
// waiting for samples, counting threads, reading vector exports, and posing bodies.
#pragma once

#ifndef FBODE_TEST_USE_PROBE
#error "sensor tests load the probe build: define FBODE_TEST_USE_PROBE before including this header"
#endif

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "FbodeHarness.h"

namespace fbode_test {

#define P(name, type) (::fbode_test::Symbol<type>(#name))

inline uint64_t Samples(FbHandle sensor) { return P(FbodeProbeSensorSamples, uint64_t (*)(uint32_t))(sensor); }
inline int SamplingThreads() { return P(FbodeProbeSamplingThreads, int (*)())(); }

// Waits for a condition, polling; fails the test after a minute rather than hang it.
template <class Condition>
bool Await(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "condition not reached";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until the sensor has completed two more samples, so that its latest reading comes from a
// sample that started after this call: it sees everything the test did before.
inline void AwaitFreshSample(FbHandle sensor) {
  const uint64_t target = Samples(sensor) + 2;
  Await([&] { return Samples(sensor) >= target; });
}

// Sampling threads of this process as the kernel lists them, by the name the library gives them.
inline int OsSamplingThreads() {
  DIR* dir = opendir("/proc/self/task");
  int n = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "FBODE sensor") ++n;
  }
  closedir(dir);
  return n;
}

using VectorGetter = int32_t (*)(FbHandle, int32_t, FbArray*);

// A vector export's elements; fails the test when the export does not answer 0.
inline std::vector<float> Read(VectorGetter get, FbHandle h) {
  FbArray out = nullptr;
  EXPECT_EQ(get(h, 0, &out), 0);
  std::vector<float> v = out != nullptr ? Elements(out) : std::vector<float>();
  Dispose(out);
  return v;
}

inline float ReadF(int32_t (*get)(FbHandle, int32_t, float*), FbHandle h) {
  float v = -12345;
  EXPECT_EQ(get(h, 0, &v), 0);
  return v;
}

inline void SetVector(int32_t (*set)(FbHandle, int32_t, const FbArray*), FbHandle h, std::initializer_list<float> v) {
  FbArray a = Vec(v);
  EXPECT_EQ(set(h, 0, &a), 0);
  Dispose(a);
}

// A body with the mass of a unit box and no geometry.
inline FbHandle FreeBody(const Scene& scene, float x = 0, float y = 0, float z = 0) {
  int32_t body, mass;
  F(BodyCreate)(&body, scene.world);
  F(MassCreate)(&mass);
  F(MassSetBoxTotal)(static_cast<FbHandle>(mass), 1, 1, 1, 1);
  F(BodySetMass)(static_cast<FbHandle>(body), 0, &mass);
  F(MassDestroy)(static_cast<FbHandle>(mass));
  SetVector(F(BodySetPosition), static_cast<FbHandle>(body), {x, y, z});
  return static_cast<FbHandle>(body);
}

// A hinge between body and the static environment, about z through the body's position.
inline FbHandle HingeToWorld(const Scene& scene, FbHandle body, float x = 0, float y = 0, float z = 0) {
  int32_t hinge;
  F(HJCreate)(scene.world, 0, &hinge);
  F(JTAttach)(static_cast<FbHandle>(hinge), body, 0);
  SetVector(F(HJSetAnchor), static_cast<FbHandle>(hinge), {x, y, z});
  SetVector(F(HJSetAxis), static_cast<FbHandle>(hinge), {0, 0, 1});
  return static_cast<FbHandle>(hinge);
}

// Turns a body by angle radians about z.
inline void TurnAboutZ(FbHandle body, double angle) {
  SetVector(F(BodySetQuaternion), body,
            {static_cast<float>(std::cos(angle / 2)), 0, 0, static_cast<float>(std::sin(angle / 2))});
}

}  // namespace fbode_test

// Test harness: the FBODE module (or its probe build) loaded with dlopen, served by a run-time
// stand-in registered as "fbrt.dll", and helpers for the environment's float32 arrays.
//
// F(Name) is the loaded module's export Name, typed from its declaration in physics/FBODE.h.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "fbrt_sim.h"
#include "physics/FBODE.h"
#include "physics/Status.h"

namespace fbode_test {

using fbode::kNullArgument;
using fbode::kOdeError;
using fbode::kShortArray;

// The process's run-time stand-in, registered as the module "fbrt.dll" that the glue finds.
inline fbrt_sim::Runtime& Runtime() {
  static auto* rt = [] {
    fbrt_sim::RuntimeOptions options;
    options.moduleName = "fbrt.dll";
    return new fbrt_sim::Runtime(options);
  }();
  return *rt;
}

// The module under test, loaded once per process (ODE's state is process-wide anyway).
inline void* Module() {
  static void* handle = [] {
    Runtime();
#ifdef FBODE_TEST_USE_PROBE
    void* h = dlopen(FBODE_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
#else
    void* h = dlopen(FBODE_MODULE, RTLD_NOW | RTLD_LOCAL);
#endif
    if (h == nullptr) throw std::runtime_error(dlerror());
    return h;
  }();
  return handle;
}

template <class F>
F Symbol(const char* name) {
  void* p = dlsym(Module(), name);
  if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  return reinterpret_cast<F>(p);
}

#define F(name) (::fbode_test::Symbol<decltype(&::name)>(#name))

// A float32 vector handle in the stand-in's heap.
inline FbArray Vec(std::initializer_list<float> values) {
  auto newClr = Runtime().Export<void** (*)(size_t)>("DSNewHClr");
  FbArray h = reinterpret_cast<FbArray>(newClr(4 + 4 * values.size() + 4));
  const int32_t n = static_cast<int32_t>(values.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, values.begin(), 4 * values.size());
  return h;
}

// A float32 matrix handle of rows x columns, elements row after row.
inline FbArray Mat(int32_t rows, int32_t columns, std::vector<float> values) {
  values.resize(static_cast<size_t>(rows) * columns);
  auto newClr = Runtime().Export<void** (*)(size_t)>("DSNewHClr");
  FbArray h = reinterpret_cast<FbArray>(newClr(8 + 4 * values.size() + 4));
  std::memcpy(*h, &rows, 4);
  std::memcpy(*h + 4, &columns, 4);
  std::memcpy(*h + 8, values.data(), 4 * values.size());
  return h;
}

inline void Dispose(FbArray h) {
  if (h != nullptr) Runtime().Export<int32_t (*)(void**)>("DSDisposeHandle")(reinterpret_cast<void**>(h));
}

// The elements of a vector handle.
inline std::vector<float> Elements(FbArray h) {
  int32_t n;
  std::memcpy(&n, *h, 4);
  std::vector<float> out(n > 0 ? n : 0);
  if (n > 0) std::memcpy(out.data(), *h + 4, 4 * out.size());
  return out;
}

struct Matrix {
  int32_t rows = 0, columns = 0;
  std::vector<float> values;
};

inline Matrix MatrixOf(FbArray h) {
  Matrix m;
  std::memcpy(&m.rows, *h, 4);
  std::memcpy(&m.columns, *h + 4, 4);
  m.values.resize(static_cast<size_t>(m.rows > 0 ? m.rows : 0) * (m.columns > 0 ? m.columns : 0));
  if (!m.values.empty()) std::memcpy(m.values.data(), *h + 8, 4 * m.values.size());
  return m;
}

// Owns array handle variables made in a test (stable addresses) and disposes their handles.
class Arrays {
 public:
  Arrays() = default;
  Arrays(const Arrays&) = delete;
  Arrays& operator=(const Arrays&) = delete;
  ~Arrays() {
    for (FbArray h : owned_) Dispose(h);
  }
  FbArray* Take(FbArray h) {
    owned_.push_back(h);
    return &owned_.back();
  }
  FbArray* V(std::initializer_list<float> values) { return Take(Vec(values)); }
  FbArray* M(int32_t rows, int32_t columns, std::vector<float> values) { return Take(Mat(rows, columns, values)); }
  // A zero variable, which a getter fills with a new handle.
  FbArray* Out() { return Take(nullptr); }

 private:
  std::deque<FbArray> owned_;
};

// A world with gravity, a space and a contact group, created through the exports.
struct Scene {
  FbHandle world = 0, space = 0, group = 0;
  Scene() {
    int32_t id;
    F(InitODE)();
    F(WorldCreate)(&id);
    world = static_cast<FbHandle>(id);
    F(SSPCreate)(0, &id);
    space = static_cast<FbHandle>(id);
    F(JGCreate)(&id);
    group = static_cast<FbHandle>(id);
    FbArray gravity = Vec({0, 0, -9.81f});
    F(WorldSetGravity)(world, 0, &gravity);
    Dispose(gravity);
  }
  ~Scene() {
    F(JGDestroy)(group);
    F(SPDestroy)(space);
    F(WorldDestroy)(world);
  }
  // A body with a box geometry of the given sides and total mass at a position.
  FbHandle Box(float x, float y, float z, float side = 1, float mass = 1, FbHandle* geom = nullptr) {
    int32_t body, box, m;
    F(BodyCreate)(&body, world);
    FbArray sides = Vec({side, side, side});
    F(BXCreate)(space, &sides, &box);
    Dispose(sides);
    F(GMSetBody)(static_cast<FbHandle>(box), 0, &body);
    F(MassCreate)(&m);
    F(MassSetBoxTotal)(static_cast<FbHandle>(m), mass, side, side, side);
    F(BodySetMass)(static_cast<FbHandle>(body), 0, &m);
    F(MassDestroy)(static_cast<FbHandle>(m));
    FbArray position = Vec({x, y, z});
    F(BodySetPosition)(static_cast<FbHandle>(body), 0, &position);
    Dispose(position);
    if (geom != nullptr) *geom = static_cast<FbHandle>(box);
    return static_cast<FbHandle>(body);
  }
  FbHandle Ground() {
    int32_t plane;
    FbArray params = Vec({0, 0, 1, 0});
    F(PLCreate)(space, &params, &plane);
    Dispose(params);
    return static_cast<FbHandle>(plane);
  }
  // One collision pass, one step, and the contacts emptied, as a simulation loop does.
  void Tick(float step = 0.01f) {
    F(SPCollide)(space, world, group);
    F(WorldStep)(world, step);
    F(JGEmpty)(group);
  }
  std::vector<float> Position(FbHandle body) {
    FbArray out = nullptr;
    F(BodyGetPosition)(body, 0, &out);
    std::vector<float> p = Elements(out);
    Dispose(out);
    return p;
  }
};

}  // namespace fbode_test

// FBODE against bare ODE in the same run:
// - StepAndCollide: WorldStep + SPCollide (+ emptying the contact group) on 100 boxes resting on a
//   plane, against dWorldStep + dSpaceCollide with a minimal near callback on the same scene;
// - BodyGetPosition: the export (id lookup, ODE lock, conversion into a float32 handle) against
//   dBodyGetPosition plus the same handle write done directly.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ode/ode.h>

#include <cstring>
#include <stdexcept>

#include "fbrt_sim.h"
#include "physics/FBODE.h"

namespace {

// Built on the first call and never deleted, so the run time stays valid for every handle and for
// the loaded library until the process ends.
fbrt_sim::Runtime& Rt() {
  static auto* rt = [] {
    fbrt_sim::RuntimeOptions options;
    options.moduleName = "fbrt.dll";
    return new fbrt_sim::Runtime(options);
  }();
  return *rt;
}

// Loads the library once, on first use. A failed dlopen throws out of the static's initialiser,
// which leaves it unset, so the next call tries again.
void* Module() {
  static void* h = [] {
    Rt();
    void* m = dlopen(FBODE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (m == nullptr) throw std::runtime_error(dlerror());
    // The host names its run-time module, as the environment does after loading a library.
    reinterpret_cast<void (*)(HMODULE)>(dlsym(m, "SetFBRTModule"))(Rt().Module());
    return m;
  }();
  return h;
}

// Takes the function's type from its declaration in FBODE.h and its address from the loaded
// module. The name inside decltype is never evaluated, so it needs no link-time symbol. Each use
// does a dlsym lookup.
#define F(name) (reinterpret_cast<decltype(&::name)>(dlsym(Module(), #name)))

// A float32 array handle holds an int32 count at offset 0 and the elements from offset 4, so three
// floats need 4 + 3 * 4 = 16 bytes.
FbArray Vec(float x, float y, float z) {
  auto newClr = Rt().Export<void** (*)(size_t)>("DSNewHClr");
  FbArray h = reinterpret_cast<FbArray>(newClr(16));
  const int32_t n = 3;
  const float v[3] = {x, y, z};
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, v, 12);
  return h;
}

constexpr int kBoxes = 100;

// The box grid: 10 x 10 boxes of side 1 at 1.2 spacing, resting on the plane z = 0.
void BoxPosition(int k, float* x, float* y) {
  *x = static_cast<float>(k % 10) * 1.2f;
  *y = static_cast<float>(k / 10) * 1.2f;
}

void BM_StepAndCollide(benchmark::State& state) {
  auto init = F(InitODE);
  init();
  int32_t world, space, group, id;
  F(WorldCreate)(&world);
  F(SSPCreate)(0, &space);
  F(JGCreate)(&group);
  FbArray gravity = Vec(0, 0, -9.81f);
  F(WorldSetGravity)(world, 0, &gravity);
  FbArray plane = nullptr;
  {
    auto newClr = Rt().Export<void** (*)(size_t)>("DSNewHClr");
    // Four plane parameters need 4 + 4 * 4 = 20 bytes; 0, 0, 1, 0 is the plane z = 0 with its
    // normal upwards.
    plane = reinterpret_cast<FbArray>(newClr(20));
    const int32_t n = 4;
    const float p[4] = {0, 0, 1, 0};
    std::memcpy(*plane, &n, 4);
    std::memcpy(*plane + 4, p, 16);
  }
  F(PLCreate)(space, &plane, &id);
  FbArray sides = Vec(1, 1, 1);
  int32_t mass;
  F(MassCreate)(&mass);
  F(MassSetBoxTotal)(mass, 1, 1, 1, 1);
  for (int k = 0; k < kBoxes; ++k) {
    int32_t body, box;
    F(BodyCreate)(&body, world);
    F(BXCreate)(space, &sides, &box);
    F(GMSetBody)(box, 0, &body);
    F(BodySetMass)(body, 0, &mass);
    float x, y;
    BoxPosition(k, &x, &y);
    // A box of side 1 centred at 0.49 reaches 0.01 below the plane, so contacts exist from the
    // first pass. Neighbours 1.2 apart leave a gap of 0.2: box 37 sits at x = 8.4, y = 3.6.
    FbArray at = Vec(x, y, 0.49f);
    F(BodySetPosition)(body, 0, &at);
  }
  // Looked up before the loop so that dlsym stays out of the measured time.
  auto collide = F(SPCollide);
  auto step = F(WorldStep);
  auto empty = F(JGEmpty);
  for (auto _ : state) {
    // The contacts made here must exist before the step that uses them, and the group is emptied
    // afterwards so that they don't pile up from pass to pass.
    collide(space, world, group);
    step(world, 0.01f);
    empty(group);
  }
  F(WorldDestroy)(world);
  F(SPDestroy)(space);
  F(JGDestroy)(group);
}

// Handed to NearCallback through the void pointer of dSpaceCollide.
struct Direct {
  dWorldID world;
  dJointGroupID group;
};

void NearCallback(void* data, dGeomID o1, dGeomID o2) {
  auto* d = static_cast<Direct*>(data);
  dContact contacts[64];
  // The stride of sizeof(dContact) makes dCollide fill the geom member of successive array
  // elements; the surface members stay uninitialised until the loop sets them.
  const int n = dCollide(o1, o2, 64, &contacts[0].geom, sizeof(dContact));
  for (int k = 0; k < n; ++k) {
    contacts[k].surface = dSurfaceParameters{};
    contacts[k].surface.mu = 1.0;
    dJointID j = dJointCreateContact(d->world, d->group, &contacts[k]);
    // The plane has no body, so dGeomGetBody gives null for it and the joint ties the box to the
    // static world.
    dJointAttach(j, dGeomGetBody(o1), dGeomGetBody(o2));
  }
}

void Baseline_StepAndCollide(benchmark::State& state) {
  F(InitODE)();  // ODE initialised as in the library's run
  Direct d{dWorldCreate(), dJointGroupCreate(0)};
  dSpaceID space = dSimpleSpaceCreate(nullptr);
  dWorldSetGravity(d.world, 0, 0, -9.81);
  dCreatePlane(space, 0, 0, 1, 0);
  dMass mass;
  dMassSetBoxTotal(&mass, 1, 1, 1, 1);
  for (int k = 0; k < kBoxes; ++k) {
    dBodyID b = dBodyCreate(d.world);
    dGeomID g = dCreateBox(space, 1, 1, 1);
    dGeomSetBody(g, b);
    dBodySetMass(b, &mass);
    float x, y;
    BoxPosition(k, &x, &y);
    dBodySetPosition(b, x, y, 0.49);
  }
  // Same order and step length as the library's loop, so both sides do like work.
  for (auto _ : state) {
    dSpaceCollide(space, &d, NearCallback);
    dWorldStep(d.world, 0.01);
    dJointGroupEmpty(d.group);
  }
  dJointGroupDestroy(d.group);
  dSpaceDestroy(space);
  dWorldDestroy(d.world);
}

void BM_BodyGetPosition(benchmark::State& state) {
  F(InitODE)();
  int32_t world, body;
  F(WorldCreate)(&world);
  F(BodyCreate)(&body, world);
  auto get = F(BodyGetPosition);
  // Starts null, so the first call has to supply the handle; later calls are given that one again.
  FbArray out = nullptr;
  for (auto _ : state) {
    get(body, 0, &out);
    benchmark::DoNotOptimize(*out);
  }
  F(WorldDestroy)(world);
}

void Baseline_BodyGetPosition(benchmark::State& state) {
  dWorldID world = dWorldCreate();
  dBodyID body = dBodyCreate(world);
  auto newClr = Rt().Export<void** (*)(size_t)>("DSNewHClr");
  auto setClr = Rt().Export<int32_t (*)(void**, size_t)>("DSSetHSzClr");
  void** out = nullptr;
  for (auto _ : state) {
    const dReal* p = dBodyGetPosition(body);
    // Only the first pass allocates; every later one pays for a resize to the same size.
    if (out == nullptr) {
      out = newClr(20);
    } else {
      setClr(out, 20);
    }
    // Read again after the resize, which may have moved the block.
    uint8_t* block = static_cast<uint8_t*>(*out);
    const int32_t n = 3;
    std::memcpy(block, &n, 4);
    for (int k = 0; k < 3; ++k) {
      // dReal may be double, so each coordinate is narrowed before it is stored at offset 4, 8 or
      // 12.
      const float f = static_cast<float>(p[k]);
      std::memcpy(block + 4 + 4 * k, &f, 4);
    }
    benchmark::DoNotOptimize(*out);
  }
  dWorldDestroy(world);
}

BENCHMARK(BM_StepAndCollide)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_StepAndCollide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BodyGetPosition);
BENCHMARK(Baseline_BodyGetPosition);

}  // namespace

// Creators against a full object table: the probe build lowers the table's limit to the objects
// already live, so the next registration is refused without a million objects.
#define FBODE_TEST_USE_PROBE 1

#include <cstdint>
#include <cstring>

#include "FbodeHarness.h"

namespace fbode_test {
namespace {

#define P(name, type) (::fbode_test::Symbol<type>(#name))

size_t RegistrySize() { return P(FbodeProbeRegistrySize, size_t (*)())(); }
size_t SideEntries() { return P(FbodeProbeSideEntries, size_t (*)())(); }
void SetRegistryLimit(size_t limit) { P(FbodeProbeSetRegistryLimit, void (*)(size_t))(limit); }

// The geometries directly in the space, whatever status the export answers.
int32_t GeomsIn(FbHandle space) {
  int32_t n = -1;
  F(SPGetNumGeoms)(space, 0, &n);
  return n;
}

struct Creator {
  const char* name;
  size_t registeredFirst;  // objects the creator registers before the one the table refuses
  int32_t (*create)(const Scene& scene, int32_t* out);
};

const Creator kCreators[] = {
    {"WorldCreate", 0, [](const Scene&, int32_t* out) { return F(WorldCreate)(out); }},
    {"BodyCreate", 0, [](const Scene& s, int32_t* out) { return F(BodyCreate)(out, s.world); }},
    {"BJCreate", 0, [](const Scene& s, int32_t* out) { return F(BJCreate)(s.world, 0, out); }},
    {"JGCreate", 0, [](const Scene&, int32_t* out) { return F(JGCreate)(out); }},
    {"MassCreate", 0, [](const Scene&, int32_t* out) { return F(MassCreate)(out); }},
    {"SSPCreate", 0, [](const Scene& s, int32_t* out) { return F(SSPCreate)(s.space, out); }},
    {"SPHCreate", 0, [](const Scene& s, int32_t* out) { return F(SPHCreate)(s.space, 0.5f, out); }},
    {"BXCreate", 0,
     [](const Scene& s, int32_t* out) {
       FbArray sides = Vec({1, 1, 1});
       const int32_t status = F(BXCreate)(s.space, &sides, out);
       Dispose(sides);
       return status;
     }},
    // The sensor is registered; its ray is refused.
    {"DSCreate", 1,
     [](const Scene& s, int32_t* out) { return F(DSCreate)(0, s.space, 0, 0, 1, 0, out); }},
};

TEST(FbodeFullTable, CreatorDestroysItsObjectAndRecordsTheError) {
  for (const Creator& c : kCreators) {
    SCOPED_TRACE(c.name);
    Scene scene;
    const size_t live = RegistrySize();
    const size_t side = SideEntries();
    const int32_t geoms = GeomsIn(scene.space);
    SetRegistryLimit(live + c.registeredFirst);
    int32_t out = -1;
    const int32_t status = c.create(scene, &out);
    SetRegistryLimit(SIZE_MAX);
    EXPECT_EQ(status, kOdeError);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(RegistrySize(), live);
    EXPECT_EQ(SideEntries(), side);
    EXPECT_EQ(GeomsIn(scene.space), geoms);
    float erp = 0;
    EXPECT_EQ(F(WorldGetERP)(scene.world, 0, &erp), kOdeError);
    F(InitODE)();
  }
}

TEST(FbodeFullTable, RefusedFeedbackRecordNeverReachesTheJoint) {
  // The caller may free a refused record at once, so ODE must never write into it, and the joint
  // keeps what it had.
  struct Row {
    const char* name;
    bool grouped;
    bool previous;
  };
  const Row rows[] = {
      {"ungrouped, no record before", false, false},
      {"ungrouped, a record before", false, true},
      {"grouped, no record before", true, false},
      {"grouped, a record before", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene scene;
    const FbHandle box = scene.Box(0, 0, 1);
    int32_t id = 0;
    ASSERT_EQ(F(HJCreate)(scene.world, row.grouped ? scene.group : 0, &id), 0);
    const FbHandle joint = static_cast<FbHandle>(id);
    // Hinged to the static environment, so the joint carries the box's weight.
    ASSERT_EQ(F(JTAttach)(joint, box, 0), 0);
    dJointFeedback previous{};
    int32_t previousId = 0;
    if (row.previous) {
      ASSERT_EQ(F(JTSetFeedback)(joint, &previous), 0);
      ASSERT_EQ(F(JTGetFeedback)(joint, &previousId), 0);
      ASSERT_NE(previousId, 0);
    }
    dJointFeedback refused;
    unsigned char marker[sizeof refused];
    std::memset(marker, 0xAB, sizeof marker);
    std::memcpy(&refused, marker, sizeof refused);

    SetRegistryLimit(RegistrySize());
    EXPECT_EQ(F(JTSetFeedback)(joint, &refused), kOdeError);
    SetRegistryLimit(SIZE_MAX);
    F(InitODE)();

    int32_t feedback = -1;
    EXPECT_EQ(F(JTGetFeedback)(joint, &feedback), 0);
    EXPECT_EQ(feedback, previousId);
    for (int k = 0; k < 20; ++k) ASSERT_EQ(F(WorldStep)(scene.world, 0.01f), 0);
    EXPECT_EQ(std::memcmp(&refused, marker, sizeof refused), 0);
    if (row.previous) {
      EXPECT_GT(previous.f1[2], 0);
    }
    if (row.grouped) F(JGEmpty)(scene.group);
  }
}

TEST(FbodeFullTable, ForceSensorRefusedItsContactJointLeavesNoRecordOnIt) {
  // The sensor takes the body's first joint, here a contact ODE made, and must give it an id before
  // it hands ODE a feedback record: a record left on a joint it cannot name would outlive the sensor.
  Scene scene;
  scene.Ground();
  const FbHandle box = scene.Box(0, 0, 0.45f);
  int32_t sensor = 0;
  ASSERT_EQ(F(ForceSensorCreate)(1000, scene.world, box, 0, &sensor), 0);
  F(SPCollide)(scene.space, scene.world, scene.group);
  SetRegistryLimit(RegistrySize());
  EXPECT_EQ(F(WorldStep)(scene.world, 0.01f), kOdeError);
  SetRegistryLimit(SIZE_MAX);
  F(InitODE)();
  int32_t joint = 0;
  for (F(JGFrontJoint)(scene.group, &joint); joint != 0; F(JGNextJoint)(scene.group, &joint)) {
    int32_t feedback = -1;
    F(JTGetFeedback)(static_cast<FbHandle>(joint), &feedback);
    EXPECT_EQ(feedback, 0);
  }
  F(SensorDestroy)(static_cast<FbHandle>(sensor));
  // The contacts are still there: ODE must write no freed record.
  EXPECT_EQ(F(WorldStep)(scene.world, 0.01f), 0);
  F(JGEmpty)(scene.group);
}

}  // namespace
}  // namespace fbode_test

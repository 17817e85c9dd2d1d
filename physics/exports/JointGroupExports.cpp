// Joint groups.
#include <cstring>
#include <vector>

#include "physics/EnvArrays.h"
#include "physics/Lifecycle.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/JointGroup.def"
#include "physics/exports/UndefShapes.h"

FBODE_EXPORT int32_t JGCreate(int32_t* out) {
  return Guarded([&] {
    // Checked before the group is created, because afterwards there would be nowhere to return its
    // id.
    if (out == nullptr) return kNullArgument;
    OdeLock lock;
    *out = static_cast<int32_t>(RegisterNew(dJointGroupCreate(0)));
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t JGEmpty(FbHandle group) {
  return Guarded([&] {
    OdeLock lock;
    dJointGroupID g = AsJointGroup(Registry().Find(group, Kind::JointGroup));
    if (g == nullptr) return kNullArgument;
    // The group itself stays registered, so its id can be used again for new joints.
    EmptyJointGroup(g);
    return OdeStatus();
  });
}

FBODE_EXPORT int32_t JGContactsPosition(FbHandle group, int32_t, FbArray* out) {
  // Declared outside the lambda so the points outlive the ODE lock: the walk fills them under it,
  // and the caller's array is sized and written after it is released.
  std::vector<float> points;
  const int32_t status = Guarded([&] {
    OdeLock lock;
    dJointGroupID g = AsJointGroup(Registry().Find(group, Kind::JointGroup));
    if (g == nullptr || out == nullptr) return kNullArgument;
    // Walks the group as JGFrontJoint and JGNextJoint do, restarting the walk.
    for (dJointID j = side::GroupFrontJoint(g); j != nullptr; j = side::GroupNextJoint(g)) {
      double p[3];
      ContactPosition(j, p);
      for (double c : p) points.push_back(static_cast<float>(c));
    }
    // Only says that the walk finished. The ODE status is read once, after the output has been
    // written.
    return kOk;
  });
  if (status != kOk) return status;
  const int32_t rows = static_cast<int32_t>(points.size() / 3);
  // The block holds two 4-byte counts, then 12 bytes per contact. For 2 contacts, 36 bytes are
  // asked for: rows at 0, columns at 4 and six floats from 8 to 31. A group without contacts still
  // gets a block, with 0 rows and 3 columns.
  uint8_t* block = SizeOutputHandle(out, 12 * static_cast<size_t>(rows) + 12);
  if (block == nullptr) return kNullArgument;
  const int32_t columns = 3;
  std::memcpy(block, &rows, 4);
  std::memcpy(block + 4, &columns, 4);
  if (!points.empty()) std::memcpy(block + 8, points.data(), points.size() * sizeof(float));
  return OdeStatus();
}

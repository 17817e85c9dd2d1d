// Shapes, rays and triangle meshes.
#include <cstring>
#include <utility>
#include <vector>

#include "physics/EnvArrays.h"
#include "physics/Lifecycle.h"
#include "physics/OdeErrors.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"
#include "physics/exports/ExportShapes.h"

using namespace fbode;

#include "physics/exports/Shapes.def"
#include "physics/exports/UndefShapes.h"

namespace {

using MakeFromVector = dGeomID (*)(dSpaceID, const double*);

// A creator whose sizes come in an array of n elements; a short array creates nothing.
int32_t CreateFromVector(FbHandle space, const FbArray* array, int n, int32_t* out, MakeFromVector make) {
  // A space of 0 means that the geometry belongs to no space, while a non-zero id must name a live
  // one. The captureless lambdas passed as make supply the ODE call for each shape.
  return Guarded([&] {
    OdeLock lock;
    dSpaceID s = AsSpace(Registry().Find(space, Kind::Space));
    if (out == nullptr || (space != 0 && s == nullptr)) return kNullArgument;
    // Sized for the largest caller, the plane with 4 values, so n must not exceed 4. With a
    // smaller n the rest stays unset, and make must not read it.
    double v[4];
    const int32_t status = ArrayToVector(array, v, n);
    if (status != kOk) return status;
    *out = static_cast<int32_t>(RegisterNew(make(s, v)));
    return OdeStatus();
  });
}

// The caller must have checked the array and its block for null. The count is the first 4 bytes of
// a one-dimensional block, with the elements right after it, and a negative count is taken as 0.
int32_t ElementCount(const FbArray* array) {
  int32_t count;
  std::memcpy(&count, BlockOf(*array), 4);
  return count > 0 ? count : 0;
}

}  // namespace

FBODE_EXPORT int32_t BXCreate(FbHandle space, const FbArray* lengths, int32_t* out) {
  return CreateFromVector(space, lengths, 3, out,
                          [](dSpaceID s, const double* v) { return dCreateBox(s, v[0], v[1], v[2]); });
}

// The four values are a, b, c and d of the plane ax + by + cz = d, so 0, 0, 1, 0 gives the plane z
// = 0.
FBODE_EXPORT int32_t PLCreate(FbHandle space, const FbArray* params, int32_t* out) {
  return CreateFromVector(space, params, 4, out,
                          [](dSpaceID s, const double* v) { return dCreatePlane(s, v[0], v[1], v[2], v[3]); });
}

FBODE_EXPORT int32_t RAGet(FbHandle ray, FbArray* origin, FbArray* direction) {
  // Kept outside the lambda so that the arrays are written after the ODE lock is released.
  dVector3 start = {0, 0, 0, 0}, dir = {0, 0, 0, 0};
  const int32_t status = Guarded([&] {
    OdeLock lock;
    dGeomID g = AsGeom(Registry().Find(ray, Kind::Geom));
    if (g == nullptr) return kNullArgument;
    dGeomRayGet(g, start, dir);
    return kOk;
  });
  if (status != kOk) return status;
  const int32_t written = VectorToArray(start, origin, 3);
  // A null origin stops the call before direction is touched. Any other result for the origin
  // gives way to that of the direction.
  if (written == kNullArgument) return written;
  return VectorToArray(dir, direction, 3);
}

// The mesh keeps its own copy of the vertices and indices, released with the geometry, so the
// environment's blocks may move or go once the call returns. Indices are checked before anything
// is built: ODE would read vertices out of bounds for a bad one.
FBODE_EXPORT int32_t TriMeshCreate(FbHandle space, const FbArray* vertices, const FbArray* indices, int32_t* out) {
  return Guarded([&] {
    OdeLock lock;
    dSpaceID s = AsSpace(Registry().Find(space, Kind::Space));
    if (out == nullptr || vertices == nullptr || *vertices == nullptr || BlockOf(*vertices) == nullptr ||
        indices == nullptr || *indices == nullptr || BlockOf(*indices) == nullptr || (space != 0 && s == nullptr)) {
      return kNullArgument;
    }
    // Floats beyond the last whole vertex are dropped: 10 floats make 3 vertices, and 9 are
    // copied. Indices are treated more strictly, and a count that is not a multiple of 3 is
    // refused.
    const int32_t vertexCount = ElementCount(vertices) / 3;
    const int32_t indexCount = ElementCount(indices);
    if (indexCount % 3 != 0) return kShortArray;
    std::vector<float> vertexCopy(static_cast<size_t>(vertexCount) * 3);
    std::vector<int> indexCopy(static_cast<size_t>(indexCount));
    // The elements start at byte 4, after the count. The test for empty avoids handing memcpy the
    // null pointer that an empty vector may return.
    if (!vertexCopy.empty()) std::memcpy(vertexCopy.data(), BlockOf(*vertices) + 4, vertexCopy.size() * sizeof(float));
    if (!indexCopy.empty()) std::memcpy(indexCopy.data(), BlockOf(*indices) + 4, indexCopy.size() * sizeof(int));
    for (int index : indexCopy) {
      // With 3 vertices the valid indices are 0 to 2. Without vertices, any index at all is
      // refused.
      if (index < 0 || index >= vertexCount) return kShortArray;
    }
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    dGeomID g = nullptr;
    try {
      // ODE stores these pointers and doesn't copy the data, so both buffers must live as long as
      // the mesh data. The strides are in bytes, 12 for each vertex and each triangle.
      dGeomTriMeshDataBuildSingle(data, vertexCopy.data(), 3 * sizeof(float), vertexCount, indexCopy.data(),
                                  indexCount, 3 * sizeof(int));
      g = dCreateTriMesh(s, data, nullptr, nullptr, nullptr);
    } catch (...) {
      // Until KeepTriMesh is called nothing else holds the mesh data, so it has to be destroyed
      // here before the exception goes on.
      dGeomTriMeshDataDestroy(data);
      throw;
    }
    // The vectors are moved, not copied: a move keeps their buffers at the same address, so the
    // pointers ODE was given above stay valid.
    side::KeepTriMesh(g, data, std::move(vertexCopy), std::move(indexCopy));
    *out = static_cast<int32_t>(RegisterNew(g));
    return OdeStatus();
  });
}

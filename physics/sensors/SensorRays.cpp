/*
 * Creates, aims and destroys the rays that sensors own, tagging each with its sensor's id.
 */
#include "physics/sensors/SensorRays.h"

#include "physics/HandleRegistry.h"
#include "physics/Lifecycle.h"
#include "physics/OdeLookup.h"

namespace fbode {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void SensorRayTurn(double thetaDegrees, dQuaternion q) {
  dQuaternion aboutX, aboutZ;
  // An ODE ray points along its own +z; -90 degrees about x brings that to +y.
  dQFromAxisAndAngle(aboutX, 1, 0, 0, -kPi / 2);
  dQFromAxisAndAngle(aboutZ, 0, 0, 1, thetaDegrees * kPi / 180.0);
  // The right-hand factor acts first: the ray is laid along +y, then swung about z, so 90 degrees
  // ends at -x.
  dQMultiply0(q, aboutZ, aboutX);
}

void CreateSensorRay(dSpaceID s, dBodyID b, double length, const dQuaternion turn, uint32_t sensor, uint32_t* id) {
  dGeomID ray = dCreateRay(s, length);
  *id = RegisterNew(ray);
  dGeomSetData(ray, reinterpret_cast<void*>(static_cast<uintptr_t>(sensor)));
  if (b != nullptr) {
    dGeomSetBody(ray, b);
    dGeomSetOffsetQuaternion(ray, turn);
  } else {
    // An offset needs a body: without one the ray is turned in place.
    dGeomSetQuaternion(ray, turn);
  }
}

void DestroySensorRay(uint32_t ray) {
  // A ray whose id no longer finds a geometry is skipped.
  if (dGeomID g = GeomOf(ray)) DestroyGeom(g);
}

}  // namespace fbode

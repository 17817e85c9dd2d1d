// The rays that distance sensors and lidars create and own.
//
// ODE's ray points along its own +z axis. A sensor ray is turned by Q(x, -pi/2) so that it points
// along its body's +y axis, and a lidar ray then by its direction about the body's z axis, so that
// a direction of theta degrees points along (-sin theta, cos theta, 0) in the body's frame.
// Callers hold the ODE lock.
#pragma once

#include <ode/ode.h>

#include <cstdint>

namespace fbode {

// The turn of a ray that looks theta degrees left of the body's +y axis.
void SensorRayTurn(double thetaDegrees, dQuaternion q);

// Creates a ray of length in space s (null: none), fixed to body b with the turn as its offset, with
// the sensor's id as its user data, and registers it. Without a body the ray stays where it is made
// (the world origin), turned the same way. The ray's id goes to *id as soon as it has one, so a
// sensor can destroy the ray whatever fails after.
void CreateSensorRay(dSpaceID s, dBodyID b, double length, const dQuaternion turn, uint32_t sensor, uint32_t* id);

// Destroys a ray the sensor created, unless the environment already destroyed it.
void DestroySensorRay(uint32_t ray);

}  // namespace fbode

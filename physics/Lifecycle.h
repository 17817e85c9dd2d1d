// Destroying ODE objects together with everything the library keeps about them.
//
// Each function destroys the object in ODE and removes the registry entries and side-layer records
// of the object and of what ODE destroys with it:
// - a world: its bodies (destroyed one by one first, so that geometries and joints let go of them
//   as ODE does for a single body) and its joints; joints in a group stay in the group, detached,
//   as ODE leaves them;
// - a joint group, emptied or destroyed: its joints;
// - a space whose clean-up flag is set: its geometries, and theirs for sub-spaces that clean up too;
// - a triangle mesh: its mesh data and the copies it read.
// Callers hold the ODE lock.
#pragma once

#include <ode/ode.h>

#include <cstdint>

namespace fbode {

// Registers an ODE object just created and returns its id. When the registry refuses it (a full
// table), destroys it as above, so nothing is left unreachable in ODE, and lets the error go on to
// the export's boundary. A joint in a group stays in its group, as for DestroyJoint.
uint32_t RegisterNew(dWorldID w);
uint32_t RegisterNew(dBodyID b);
uint32_t RegisterNew(dJointID j);
uint32_t RegisterNew(dJointGroupID g);
uint32_t RegisterNew(dGeomID g);
uint32_t RegisterNew(dSpaceID s);

void DestroyWorld(dWorldID w);
void DestroyBody(dBodyID b);
// A joint in a group is left alone, as ODE leaves it: only its group destroys it.
void DestroyJoint(dJointID j);
void EmptyJointGroup(dJointGroupID g);
void DestroyJointGroup(dJointGroupID g);
void DestroyGeom(dGeomID g);

}  // namespace fbode

// The collision pass: turns touching pairs of geometries into contact joints, with friction from the
// material table, the other surface values as the means of the two geometries' records, belt motion
// on conveyor bodies, and the contacts of collision sensors' geometries handed to the sensors.
//
// Contacts carry ODE's friction approximation bits, so that the table's entry acts as a Coulomb
// coefficient (friction up to mu times the normal force) rather than a force limit. A belt drags the
// other body along its local +x on its upper side whichever of the pair it is: ODE drives the first
// body relative to the second, so a belt that is the first body enters with its direction reversed.
// Only a contact with a belt carries a first friction direction.
#pragma once

#include <cstdint>

namespace fbode {

// SPCollide: the pass over a space. Enters the data locks of the collision sensors of the space and
// of its sub-spaces (depth first), resets them, collides with the ODE lock held only around ODE's
// pass, and leaves the locks, on every path. kNullArgument for an unknown space.
int32_t CollideSpace(uint32_t space, uint32_t world, uint32_t group);

// GMCollide: collides two geometries (or spaces) the same way, without sensor locks or reset.
int32_t CollideGeoms(uint32_t geom1, uint32_t world, uint32_t group, uint32_t geom2);

}  // namespace fbode

// The world step: springs push before ODE integrates, step sensors and motor controllers of the
// stepped world run after. The springs, ODE's step, the sensors' reads of ODE and the controllers
// run in one hold of the ODE lock: each release of a contended lock wakes a sampling thread, so the
// step takes it once rather than once per object. The sensors store their readings after it, under
// their own locks.
#pragma once

#include <cstdint>

namespace fbode {

// WorldStep (quick = false) and WorldQuickStep. kNullArgument for an unknown world, before any
// spring runs. A successful ODE step adds its size to the world's time.
int32_t StepWorld(uint32_t world, float step, bool quick);

}  // namespace fbode

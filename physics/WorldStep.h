// The world step: springs push before ODE integrates, step sensors and motor controllers of the
// stepped world run after. The ODE lock is held only around ODE's step, so the sensors may take
// their own locks.
#pragma once

#include <cstdint>

namespace fbode {

// WorldStep (quick = false) and WorldQuickStep. kNullArgument for an unknown world, before any
// spring runs. A successful ODE step adds its size to the world's time.
int32_t StepWorld(uint32_t world, float step, bool quick);

}  // namespace fbode

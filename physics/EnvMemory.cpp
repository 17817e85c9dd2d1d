/*
 * Forwards handle creation and resizing to the environment's run time, converting only the pointer
 * types.
 */
#include "physics/EnvMemory.h"

#include "fbglue/RuntimeFunctions.h"

namespace fbode {

EnvHandle NewHandleClear(size_t bytes) { return reinterpret_cast<EnvHandle>(DSNewHClr(bytes)); }

int32_t ResizeHandleClear(EnvHandle h, size_t bytes) { return DSSetHSzClr(reinterpret_cast<void**>(h), bytes); }

}  // namespace fbode

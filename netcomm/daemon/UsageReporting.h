// Usage reporting: robot programs report which resources they use; the link object sends the table
// to the driver station once per enabling on the field.
#pragma once

#include <cstdint>

namespace nUsageReporting {
// Records (resource, instance, context) with its feature text; a later report of the same three
// replaces it. Only the low 8 bits of resource count. Returns 0.
uint32_t report(int32_t resource, uint8_t instance, uint8_t context, const char* feature);
}  // namespace nUsageReporting

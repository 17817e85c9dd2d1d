/*
 * Keeps a plain integer without synchronisation, so writes must precede the reading threads.
 */
#include "netcomm/link/TargetClass.h"

namespace {

int32_t gTargetClass = 0;

}  // namespace

namespace nLoadOut {

int32_t getTargetClass() { return gTargetClass; }

void setTargetClass(int32_t targetClass) { gTargetClass = targetClass; }

}  // namespace nLoadOut

#include "physics/Status.h"

namespace fbode {

std::atomic<int32_t> gODEStatus{0};

}  // namespace fbode

#include "physics/OdeLock.h"

#include "physics/OdeErrors.h"

namespace fbode {

std::recursive_mutex& OdeMutex() {
  // ODE's messages reach the library's handler from the first export on, even before InitODE.
  static struct Holder {
    Holder() { InstallOdeHandlers(); }
    std::recursive_mutex mutex;
  } holder;
  return holder.mutex;
}

}  // namespace fbode

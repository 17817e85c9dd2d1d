/*
 * Forwards to the mutex; each lock needs its own unlock.
 */
#include "discovery/winzel/Corelot.h"

namespace Corelot {

bool CvqCS::lock(int32_t) {
  mutex_.Lock();
  return true;
}

void CvqCS::unlock() { mutex_.Unlock(); }

}  // namespace Corelot

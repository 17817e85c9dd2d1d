/*
 * Pairs an atomic operation count with an idle event, so that waitForIdle can sleep until
 * endOperation takes the count to 0.
 */
#include "vqembcanzynqk/vqtessa/tSession.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

tSession::tSession(tDeviceInterface* interface, tStatus& status)
    : interface_(interface), outstanding_(0), closing_(0) {
  listInitialize(&pendingRequests_);
  idle_.initialize(true, true, status);
}

tSession::~tSession() { idle_.destroy(); }

void tSession::endOperation() {
  if (atomicDecrement(&outstanding_) == 0) idle_.set();
}

void tSession::waitForIdle() {
  tStatus status;
  // The count decides, not the event: beginOperation does not reset the event, so a wake-up may be
  // stale.
  while (atomicLoad(&outstanding_) != 0 && status.isNotFatal()) {
    idle_.wait(status, kWaitForever, false);
  }
  idle_.set();
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

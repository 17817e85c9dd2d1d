// Placeholder forwards; the flat interface is completed separately.
#include "QMT_NetworkCommunication.h"

#include "NetworkCommunication.h"

namespace {
// The instance is looked up on every call, so no link pointer is kept here between calls.
NetworkCommunication* Link() { return NetworkCommunication::getInstance(); }
}  // namespace

void QMT_NetworkCommunication_getFPGAHardwareVersion(int16_t* version, int32_t* revision) {
  Link()->getFPGAHardwareVersion(version, revision);
}

void QMT_NetworkCommunication_userProgramPing() { Link()->userProgramPing(); }

// A null event is dropped before the link object is looked up.
void QMT_NetworkCommunication_setEvent(const QMTNetComm_Event* event) {
  if (event != nullptr) Link()->setEvent(*event);
}

// With a null result nothing is asked of the link; maxAgeMs is passed on unchanged.
void QMT_NetworkCommunication_checkEvent(std::vector<QMTNetComm_Event>* result, int32_t maxAgeMs) {
  if (result != nullptr) Link()->checkEvent(*result, maxAgeMs);
}

/*
 * Gives each CAN device its port index from one atomic counter, so devices created at the same
 * time do not share one.
 */
#include "vqembcanzynqk/vqtessa/tUCANDevice.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {
namespace {

u32 sPortCounter;

}  // namespace

tUCANDevice::tUCANDevice(const nVQHOSK100_tDeviceInfo& info, tStatus& status)
    : tDevice(info, status), portIndex_(atomicFetchIncrement(&sPortCounter)) {}

void tUCANDevice::initializePortCounter() { atomicStore(&sPortCounter, 0u); }

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

/*
 * Publishes one CAN port and answers its requests under two separate guards. The IO access is held
 * only while an operation runs, whereas portClaimed_ stays set from a successful open until the
 * session is destroyed. The port index from the base class selects the register page, so it is
 * checked against kPortCount before each table lookup. Mapping and attribute requests use that
 * page; transfers are refused.
 */
#include "vqembcanzynqk/tEmbUCANDevice.h"

namespace nVQEMBCANZYNQK000 {

using namespace nVQTESSAS100;
using namespace nVQTESSA000;

const u64 tEmbUCANDevice::kRegisterPage[tEmbUCANDevice::kPortCount] = {0xE0008000u, 0xE0009000u};

// Members are built in declaration order, so interface_ receives the address of the property list
// before the list is filled. The lists point at members of this same object, which therefore must
// not be copied or moved.
tEmbUCANDevice::tEmbUCANDevice(const nVQHOSK100_tDeviceInfo& info, tStatus& status)
    : tUCANDevice(info, status),
      interface_(this, interfaceProperties_.items, "vqembcan_ucan"),
      portProperty_(),
      clockProperty_(),
      interfaceProperties_{{&portProperty_, &clockProperty_, nullptr}, 2},
      interfaces_{{&interface_, nullptr}, 1},
      deviceProperties_{{nullptr}, 0},
      portClaimed_(0) {
  portProperty_.name = "portID";
  portProperty_.type = kPropertyI32;
  portProperty_.value = getPortIndex();
  clockProperty_.name = "referenceClock";
  clockProperty_.type = kPropertyI32;
  clockProperty_.value = kReferenceClock;
}

template <typename Operation>
void tEmbUCANDevice::underIOAccess(const tEventDescriptor& descriptor, tStatus& status,
                                   Operation operation) {
  // Without the access the operation is skipped and there is nothing to release, so callers'
  // outputs keep their earlier values.
  if (!acquireIOAccess(descriptor.session, status, kWaitForever)) return;
  // A return inside the operation leaves only the lambda, so the release below still runs.
  operation();
  releaseIOAccess(descriptor.session);
}

tSession* tEmbUCANDevice::openSession(const tEventDescriptor&, tDeviceInterface* interface,
                                      tStatus& status) {
  tSession* session = nullptr;
  // No session exists yet, hence null. The grant is remembered apart from the status, so an access
  // obtained alongside a failure is still released.
  bool granted = acquireIOAccess(nullptr, status, kWaitForever);
  if (status.isNotFatal()) {
    // The claim is the one-handle rule; counting the session afterwards would let two racing opens
    // both pass a check of the open session count.
    if (!atomicCompareExchange(&portClaimed_, 0, 1)) {
      status.set(kStatusPortInUse);
    } else {
      session = new (status) tSession(interface, status);
      // The constructor can fail after the allocation succeeded. The claim must be given back
      // here, or the port would stay in use with no session left to free it.
      if (status.isFatal()) {
        delete session;
        session = nullptr;
        atomicStore(&portClaimed_, 0u);
      }
    }
  }
  if (granted) releaseIOAccess(nullptr);
  return session;
}

void tEmbUCANDevice::destroySession(const tEventDescriptor&, tSession* session) {
  // A null session holds no claim; clearing the flag here could free a port that another handle
  // owns.
  if (session == nullptr) return;
  // The session is gone before the claim is cleared, so a new open cannot succeed while the old
  // session is still being destroyed.
  delete session;
  atomicStore(&portClaimed_, 0u);
}

u32 tEmbUCANDevice::read(const tEventDescriptor& descriptor, tUserBuffer&, tStatus& status) {
  // The refusal is set only once the access is granted; the buffer is not touched.
  underIOAccess(descriptor, status, [&] { status.set(kStatusNotSupported); });
  return 0;
}

u32 tEmbUCANDevice::write(const tEventDescriptor& descriptor, tUserBuffer&, tStatus& status) {
  underIOAccess(descriptor, status, [&] { status.set(kStatusNotSupported); });
  return 0;
}

void tEmbUCANDevice::mapMemory(const tEventDescriptor& descriptor, tUserMemoryMap& map,
                               tStatus& status) {
  if (status.isFatal()) return;
  underIOAccess(descriptor, status, [&] {
    const u32 port = getPortIndex();
    // The key is tested first, so a wrong key on a bad port reports not supported rather than out
    // of range.
    if (map.getKey() != kMapKey) {
      status.set(kStatusNotSupported);
    } else if (port >= kPortCount) {
      status.set(kStatusOutOfRange);
    } else if (map.getSize() > kRegisterPageSize) {
      // A size of 4096 passes and 4097 is refused; a smaller size maps just the start of the page.
      status.set(kStatusBadArgument);
    } else {
      map.mapPhysicalAddress(descriptor, kRegisterPage[port], map.getSize(), 0, status);
    }
  });
}

void tEmbUCANDevice::startDevice(const tEventDescriptor& descriptor, tStatus&) {
  tDeviceCore::startIO(descriptor);
}

void tEmbUCANDevice::getGeneralAttribute(const tEventDescriptor& descriptor, u32* port, u32* clock,
                                         tStatus& status) {
  // An incoming failure leaves the outputs alone; the interface template presets them to 0, so its
  // caller receives zeros with that same status.
  if (status.isFatal()) return;
  if (port == nullptr || clock == nullptr) {
    status.set(kStatusBadArgument);
    return;
  }
  underIOAccess(descriptor, status, [&] {
    *port = getPortIndex();
    *clock = kReferenceClock;
  });
}

void tEmbUCANDevice::getMemoryMapAttribute(const tEventDescriptor& descriptor, u32 attribute,
                                           u64* size, u64* address, tStatus& status) {
  if (status.isFatal()) return;
  underIOAccess(descriptor, status, [&] {
    if (attribute != kMapKey) {
      status.set(kStatusNotSupported);
      return;
    }
    *size = kRegisterPageSize;
    // The size is already written at this point: port index 2 yields size 4096, an unchanged
    // address and the out-of-range status.
    const u32 port = getPortIndex();
    if (port >= kPortCount) {
      status.set(kStatusOutOfRange);
    } else {
      *address = kRegisterPage[port];
    }
  });
}

}  // namespace nVQEMBCANZYNQK000

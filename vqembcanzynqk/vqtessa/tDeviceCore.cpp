/*
 * Drives a device through its plug-and-play states and decides when callers may perform IO.
 * setPnPState calls the virtual start, suspend, sleep and stop steps, and these change the IO
 * state that enterIfRunning checks. Granted accesses and pending requests share one access count,
 * which must drain before the device sleeps or stops. Sessions pass through open and close, where
 * closing cancels pending requests before waiting for the session's operations. The device lock
 * ties the closing flag to the request lists, so marking and linking cannot cross unnoticed.
 */
#include "vqembcanzynqk/vqtessa/tDeviceCore.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using namespace nVQTESSAS100;

const char* pnpStateName(u32 state) {
  static const char* const kNames[] = {"kPnPStateNotStarted", "kPnPStateReady",
                                       "kPnPStateIOSuspended", "kPnPStateSleep",
                                       "kPnPStateNotPresent"};
  return state <= kPnPStateNotPresent ? kNames[state] : "invalid";
}

tDeviceCore::tDeviceCore(tStatus& status)
    : deviceLock_(nullptr),
      pnpState_(kPnPStateNotStarted),
      previousPnPState_(kPnPStateNotStarted),
      openSessionCount_(0),
      ioAccessCount_(0),
      ioState_(kIOStopped) {
  listInitialize(&pendingRequests_);
  // Each creation is tried, so the destructor finds a consistent set of locks whatever failed.
  tStatus lock;
  deviceLock_ = nVQHOSK100_createSpinLock();
  if (deviceLock_ == nullptr) lock.set(kStatusMemoryFull);
  tStatus idle;
  ioIdle_.initialize(true, true, idle);
  tStatus gate;
  ioGate_.initialize(true, true, gate);
  status.merge(lock);
  status.merge(idle);
  status.merge(gate);
}

tDeviceCore::~tDeviceCore() {
  if (deviceLock_ != nullptr) nVQHOSK100_destroySpinLock(deviceLock_);
  ioIdle_.destroy();
  ioGate_.destroy();
}

tDeviceInterfaceList tDeviceCore::getDeviceInterfaces() { return nullptr; }

tPropertyList tDeviceCore::getDeviceProperties() { return nullptr; }

tSession* tDeviceCore::openSession(const tEventDescriptor&, tDeviceInterface*, tStatus& status) {
  status.set(kStatusNotSupported);
  return nullptr;
}

void tDeviceCore::closeSession(const tEventDescriptor& descriptor, tStatus&) {
  tSession* session = descriptor.session;
  if (session == nullptr) return;
  // The flag is set under the lock that registerPendingRequest holds when it links. A request is
  // therefore either linked before the mark and found by the cancel below, or sees the mark and is
  // refused.
  acquireAsyncIOLock();
  session->markClosing();
  releaseAsyncIOLock();
  cancelPendingRequests(session);
}

void tDeviceCore::destroySession(const tEventDescriptor&, tSession*) {}

u32 tDeviceCore::read(const tEventDescriptor&, tUserBuffer&, tStatus& status) {
  status.set(kStatusNotSupported);
  return 0;
}

u32 tDeviceCore::write(const tEventDescriptor&, tUserBuffer&, tStatus& status) {
  status.set(kStatusNotSupported);
  return 0;
}

u32 tDeviceCore::ioctl(const tEventDescriptor&, u32, tUserBuffer&, tUserBuffer&, tStatus& status) {
  status.set(kStatusNotSupported);
  return 0;
}

void tDeviceCore::mapMemory(const tEventDescriptor&, tUserMemoryMap&, tStatus& status) {
  status.set(kStatusNotSupported);
}

void tDeviceCore::unmapMemory(const tEventDescriptor&, tUserMemoryMap&) {}
void tDeviceCore::startDevice(const tEventDescriptor&, tStatus&) {}
void tDeviceCore::stopDevice(const tEventDescriptor&) {}
void tDeviceCore::enterSleep(const tEventDescriptor&) {}
void tDeviceCore::exitSleep(const tEventDescriptor&) {}

// The gate is opened just for kinds 0 and 1: a woken caller then reads the stopped state and
// fails. With kind 2 callers stay at the gate until startIO or stopIO opens it.
bool tDeviceCore::suspendIO(const tEventDescriptor&, u32 kind, bool refuseIfOpen) {
  if (refuseIfOpen && atomicLoad(&openSessionCount_) != 0) return false;
  if (kind > 1) {
    setIOState(kIOSuspended);
  } else {
    setIOState(kIOStopped);
    openIOGate();
  }
  cancelPendingRequests(nullptr);
  return true;
}

void tDeviceCore::startIO(const tEventDescriptor&) {
  setIOState(kIORunning);
  openIOGate();
}

void tDeviceCore::stopIO(const tEventDescriptor&) {
  setIOState(kIOStopped);
  openIOGate();
}

void tDeviceCore::configureDMA(u32 type, tStatus& status) {
  if (status.isFatal()) return;
  dma_.setType(type);
}

// The state is read again after the count goes up because a suspend changes the state first and
// reads the count later. Either this caller sees the new state and backs out, or the suspender
// sees the count and waits. For example, the count goes 0 to 1, the state turns suspended, and the
// count returns to 0.
bool tDeviceCore::enterIfRunning(tSession* session, u32* state) {
  *state = getIOState();
  if (*state != kIORunning) return false;
  atomicIncrement(&ioAccessCount_);
  *state = getIOState();
  if (*state == kIORunning) {
    if (session != nullptr) session->beginOperation();
    return true;
  }
  // Backing out can be the last decrement that waitForIOIdle is waiting for, so it must signal
  // just as a normal release does.
  if (atomicDecrement(&ioAccessCount_) == 0) ioIdle_.set();
  return false;
}

// Passing the gate does not grant access; the loop reads the state again, since the gate starts
// set and may hold a leftover set. The timeout applies to each wait, so several rounds can take
// longer in total.
bool tDeviceCore::acquireIOAccess(tSession* session, tStatus& status, tTimeout timeout) {
  for (;;) {
    if (status.isFatal()) return false;
    u32 state;
    if (enterIfRunning(session, &state)) return true;
    if (state == kIOStopped) {
      status.set(kStatusIOStopped);
      return false;
    }
    if (state == kIOSuspended) {
      if (!ioGate_.wait(status, timeout, true)) return false;
      // Pass a change on: other callers waiting at the gate must look again too.
      if (getIOState() != kIOSuspended) openIOGate();
    }
  }
}

void tDeviceCore::releaseIOAccess(tSession* session) {
  // The session is not touched after this call, because close may destroy it once its operations
  // have ended.
  if (session != nullptr) session->endOperation();
  if (atomicDecrement(&ioAccessCount_) == 0) ioIdle_.set();
}

void tDeviceCore::acquireAsyncIOLock() { nVQHOSK100_acquireSpinLockDPC(deviceLock_); }

void tDeviceCore::releaseAsyncIOLock() { nVQHOSK100_releaseSpinLockDPC(deviceLock_); }

void tDeviceCore::moveTo(u32 state) {
  previousPnPState_ = pnpState_;
  pnpState_ = state;
}

// Each pass makes one transition, so a distant target runs through the states between. Ready (1)
// to NotPresent (4) goes 1, 2, 0, 4: suspend, drain and stop, then stopIO. A failure leaves the
// device in the last state reached, with no rollback.
bool tDeviceCore::setPnPState(const tEventDescriptor& descriptor, u32 target, u32 suspendKind,
                              bool refuseIfOpen, tStatus& status) {
  if (status.isFatal() || target > kPnPStateNotPresent) return false;
  for (;;) {
    const u32 state = pnpState_;
    if (state == target) return true;
    switch (state) {
      case kPnPStateNotStarted:
        if (target == kPnPStateNotPresent) {
          // Callers held at the gate by an earlier suspend are released here and fail, as no later
          // transition could let them in.
          stopIO(descriptor);
          moveTo(kPnPStateNotPresent);
          return true;
        }
        startDevice(descriptor, status);
        if (status.isFatal()) return false;
        moveTo(kPnPStateReady);
        break;
      case kPnPStateReady:
        if (!suspendIO(descriptor, suspendKind, refuseIfOpen)) return false;
        moveTo(kPnPStateIOSuspended);
        if (target == kPnPStateIOSuspended) return true;
        break;
      case kPnPStateIOSuspended:
        if (target == kPnPStateReady) {
          startIO(descriptor);
          moveTo(kPnPStateReady);
          return true;
        }
        // Both ways down from here, sleep and stop, need the accesses granted before the suspend
        // to finish first.
        waitForIOIdle(false, status, kWaitForever);
        if (target == kPnPStateSleep) {
          enterSleep(descriptor);
          moveTo(kPnPStateSleep);
          return true;
        }
        stopDevice(descriptor);
        moveTo(kPnPStateNotStarted);
        break;
      case kPnPStateSleep:
        exitSleep(descriptor);
        moveTo(kPnPStateIOSuspended);
        if (target == kPnPStateIOSuspended) return true;
        break;
      default:
        return false;
    }
  }
}

// The event is auto-reset and may still be set from an earlier release, so a successful wait does
// not prove the count is zero and the loop checks it again. The final set replaces the one
// consumed here, so another waiter can also wake and check.
void tDeviceCore::waitForIOIdle(bool interruptible, tStatus& status, tTimeout timeout) {
  while (status.isNotFatal() && atomicLoad(&ioAccessCount_) != 0) {
    ioIdle_.wait(status, timeout, interruptible);
  }
  ioIdle_.set();
}

tSession* tDeviceCore::open(const tEventDescriptor& descriptor, tDeviceInterface* interface,
                            tStatus& status) {
  tSession* session = openSession(descriptor, interface, status);
  if (status.isNotFatal()) atomicIncrement(&openSessionCount_);
  return session;
}

void tDeviceCore::close(const tEventDescriptor& descriptor, tStatus& status) {
  // The order matters: cancelling first lets pending requests give up the accesses that the wait
  // below needs to drain, and the session is destroyed last because the earlier steps use it.
  closeSession(descriptor, status);
  if (descriptor.session != nullptr) descriptor.session->waitForIdle();
  atomicDecrement(&openSessionCount_);
  destroySession(descriptor, descriptor.session);
}

void tDeviceCore::registerPendingRequest(tPendingRequest& request, tSession* session,
                                         tStatus& status) {
  if (status.isFatal()) return;
  acquireAsyncIOLock();
  bool closing = session != nullptr && session->isClosing();
  releaseAsyncIOLock();
  if (closing) {
    status.set(kStatusSessionClosing);
    return;
  }
  u32 state;
  // The access taken here belongs to the request while it is pending. Whoever unlinks it, by
  // completion or by cancelling, releases that access.
  if (!enterIfRunning(session, &state)) {
    status.set(kStatusIOStopped);
    return;
  }
  // Checked again and linked under one lock, so a close that marks the session meanwhile cannot
  // miss the request.
  acquireAsyncIOLock();
  closing = session != nullptr && session->isClosing();
  if (!closing) {
    request.device_ = this;
    request.session_ = session;
    request.cancelled_ = 0;
    request.completing_ = 0;
    listAppend(&pendingRequests_, &request.deviceLink_.link);
    if (session != nullptr) listAppend(session->pendingRequests(), &request.sessionLink_.link);
  }
  releaseAsyncIOLock();
  // The access was counted before the session was found closing, so it is given back here, outside
  // the lock.
  if (closing) {
    releaseIOAccess(session);
    status.set(kStatusSessionClosing);
  }
}

void tDeviceCore::unregisterPendingRequest(tPendingRequest& request) {
  acquireAsyncIOLock();
  // Testing under the lock settles a race with cancelling: whichever side unlinks the request
  // releases its access, so the count drops once.
  bool pending = request.isPending();
  if (pending) {
    listUnlink(&request.deviceLink_.link);
    if (request.session_ != nullptr) listUnlink(&request.sessionLink_.link);
  }
  releaseAsyncIOLock();
  if (pending) releaseIOAccess(request.session_);
}

// cancel() and complete() run with the device's spin lock held, so they must not sleep or call
// methods that take that lock. The request must outlive complete(), since its session is read
// afterwards.
void tDeviceCore::cancelPendingRequests(tSession* session) {
  acquireAsyncIOLock();
  tListLink* link = pendingRequests_.next;
  while (link != &pendingRequests_) {
    // Saved first because unlinking sets the link's own pointers to null.
    tListLink* next = link->next;
    tPendingRequest* request = reinterpret_cast<tRequestLink*>(link)->request;
    if ((session == nullptr || request->session_ == session) && request->cancelled_ == 0 &&
        request->completing_ == 0 && request->cancel()) {
      request->cancelled_ = 1;
      listUnlink(&request->deviceLink_.link);
      if (request->session_ != nullptr) listUnlink(&request->sessionLink_.link);
      request->complete(0);
      releaseIOAccess(request->session_);
    }
    link = next;
  }
  releaseAsyncIOLock();
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000

// The framework's device model: IO access and the gate, the PnP state machine, sessions, pending
// requests, property lists, user buffers and maps, DMA buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vqembcanzynqk/tests/SimFixture.h"
#include "vqembcanzynqk/vqtessa/tUCANDevice.h"

namespace {

using namespace nVQEMBCANZYNQK000;
using namespace nVQEMBCANZYNQK000::nVQTESSA000;

// A device that logs the operations the state machine calls.
class LoggingDevice : public tUCANDevice {
 public:
  LoggingDevice(const nVQHOSK100_tDeviceInfo& info, tStatus& status) : tUCANDevice(info, status) {}

  // Calls the base startIO by its qualified name, which bypasses the override below. Starting the
  // device thus logs "startDevice" alone, and a "startIO" entry means that the state machine
  // itself made the call.
  void startDevice(const tEventDescriptor& d, tStatus&) override {
    log.push_back("startDevice");
    tUCANDevice::startIO(d);
  }
  void stopDevice(const tEventDescriptor&) override { log.push_back("stopDevice"); }
  // Hands the base class's answer on unchanged, so logging doesn't alter what the state machine
  // decides.
  bool suspendIO(const tEventDescriptor& d, u32 kind, bool refuse) override {
    log.push_back("suspendIO");
    return tUCANDevice::suspendIO(d, kind, refuse);
  }
  void startIO(const tEventDescriptor& d) override {
    log.push_back("startIO");
    tUCANDevice::startIO(d);
  }
  void stopIO(const tEventDescriptor& d) override {
    log.push_back("stopIO");
    tUCANDevice::stopIO(d);
  }
  void enterSleep(const tEventDescriptor&) override { log.push_back("enterSleep"); }
  void exitSleep(const tEventDescriptor&) override { log.push_back("exitSleep"); }

  std::vector<std::string> log;
};

class CanDeviceModelTest : public vqembcan_test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    std::memset(&info_, 0, sizeof info_);
    // A recognizable number instead of a real handle; the print test expects to find it again in
    // the device's text.
    info_.deviceHandle = reinterpret_cast<nVQHOSK_tDeviceHandle>(0x4000);
    tStatus status;
    // The status serves both the allocation and the constructor, so the single check below covers
    // a failure of either.
    device_ = new (status) LoggingDevice(info_, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  void TearDown() override {
    // The device goes before the base fixture is torn down, the reverse of the order in SetUp.
    delete device_;
    SimFixture::TearDown();
  }

  // Moves a fresh device to Ready (IO running).
  void makeReady() {
    tStatus status;
    ASSERT_TRUE(device_->setPnPState(none_, kPnPStateReady, 0, false, status));
    // Drops the entries of the bring-up, so that a test compares its log with just the transitions
    // it makes itself.
    device_->log.clear();
  }

  nVQHOSK100_tDeviceInfo info_;
  LoggingDevice* device_ = nullptr;
  // A descriptor without a session, for calls made on behalf of the device alone.
  const tEventDescriptor none_ = {nullptr};
};

// A fresh device has its IO stopped. The access then fails at once with -52022 even though the
// time-out is kWaitForever, and because neither count was raised, no release may follow it.
TEST_F(CanDeviceModelTest, AccessWhileStoppedFailsAndLeavesTheCountsAlone) {
  tStatus forSession;
  tSession session(nullptr, forSession);
  tStatus status;
  EXPECT_FALSE(device_->acquireIOAccess(&session, status, kWaitForever));
  EXPECT_EQ(status.getCode(), -52022);
  EXPECT_EQ(device_->getIOAccessCount(), 0);
  EXPECT_EQ(session.outstanding(), 0);

  makeReady();
  // A second status is needed: the first one holds -52022 and would keep it whatever came later.
  tStatus good;
  ASSERT_TRUE(device_->acquireIOAccess(&session, good, kWaitForever));
  // One access is counted twice, in the device and in its session. The release has to name the
  // same session, or the two counts drift apart.
  EXPECT_EQ(device_->getIOAccessCount(), 1);
  EXPECT_EQ(session.outstanding(), 1);
  device_->releaseIOAccess(&session);
  EXPECT_EQ(device_->getIOAccessCount(), 0);
  EXPECT_EQ(session.outstanding(), 0);
}

// The common case, nobody waiting for a count to reach 0, costs no lock: the idle events are set
// already, and setting them again changes nothing.
TEST_F(CanDeviceModelTest, ReleasesWithNobodyWaitingTakeNoLock) {
  makeReady();
  tStatus forSession;
  tSession session(nullptr, forSession);
  // Read after makeReady(), so locks taken by the state change don't count. The loop then makes
  // 100 acquires and 100 releases, half of them with the session and half without, and the total
  // must not have moved.
  const uint64_t before = vqhosk_sim::SpinLockAcquisitions();
  for (int i = 0; i < 100; ++i) {
    tStatus status;
    ASSERT_TRUE(device_->acquireIOAccess(i % 2 == 0 ? &session : nullptr, status, kWaitForever));
    device_->releaseIOAccess(i % 2 == 0 ? &session : nullptr);
  }
  EXPECT_EQ(before, vqhosk_sim::SpinLockAcquisitions());
  EXPECT_EQ(device_->getIOAccessCount(), 0);
  EXPECT_EQ(session.outstanding(), 0);
}

// A close waiting for its session to go idle while accesses come and go is always woken: a release
// that skips the lock never misses a waiter that has consumed the idle event.
TEST_F(CanDeviceModelTest, SessionIdleWaitsRacingReleasesLoseNoWakeUp) {
  makeReady();
  tStatus forSession;
  tSession session(nullptr, forSession);
  std::atomic<bool> done{false};
  std::atomic<int> waits{0};
  std::atomic<bool> waiterDone{false};
  std::thread waiter([&] {
    // Waits at least once even if the worker has already finished, and goes on until it has, so
    // that some waits fall between an acquire and its release.
    do {
      session.waitForIdle();
      ++waits;
    } while (!done);
    waiterDone = true;
  });
  // The worker holds back until the first wait has returned, which it does on the still idle
  // session. The 20000 pairs therefore run against a waiter that is already looping.
  std::thread worker([&] {
    while (waits == 0) std::this_thread::yield();
    for (int i = 0; i < 20000; ++i) {
      tStatus status;
      if (device_->acquireIOAccess(&session, status, kWaitForever)) device_->releaseIOAccess(&session);
    }
    done = true;
  });
  worker.join();
  // With the worker joined, no more releases come, so a waiter that is still blocked has missed
  // its wake-up. The limit of 60 real seconds turns that into a failed check instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!waiterDone && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(waiterDone) << "a wait for the session to go idle was never woken";
  if (!waiterDone) {  // wake it, so the test can end
    // One more acquire and release brings the count back to 0 and signals idle again. As `done` is
    // already true, the waiter then leaves its loop and the join below can return.
    tStatus status;
    if (device_->acquireIOAccess(&session, status, kWaitForever)) device_->releaseIOAccess(&session);
  }
  waiter.join();
  EXPECT_EQ(session.outstanding(), 0);
}

// One call walks through the intermediate states, and the log shows the order of the steps: IO is
// suspended, the device is stopped, then IO is stopped. The previous state is therefore
// NotStarted, the last one passed, and not the Ready in which the call began.
TEST_F(CanDeviceModelTest, ReadyToNotPresentPassesThroughSuspendAndStop) {
  makeReady();
  tStatus status;
  EXPECT_TRUE(device_->setPnPState(none_, kPnPStateNotPresent, 1, false, status));
  EXPECT_EQ(device_->log, (std::vector<std::string>{"suspendIO", "stopDevice", "stopIO"}));
  EXPECT_EQ(device_->getPnPState(), kPnPStateNotPresent);
  EXPECT_EQ(device_->getPreviousPnPState(), kPnPStateNotStarted);
  EXPECT_EQ(device_->getIOState(), kIOStopped);
  EXPECT_FALSE(device_->setPnPState(none_, kPnPStateReady, 0, false, status));  // final

  char text[256];
  ASSERT_GT(device_->print(text, sizeof text, "<", ">"), 0);
  char expected[256];
  // C libraries print pointers differently, so the expected text is built with %p here rather than
  // written out. The pdo is null because info_ was zeroed apart from its handle.
  snprintf(expected, sizeof expected,
           "<tDevice(%p,hoskDev:%p,pdo:%p) (kPnPStateNotPresent from kPnPStateNotStarted)>",
           static_cast<void*>(device_), reinterpret_cast<void*>(0x4000), nullptr);
  EXPECT_STREQ(text, expected);
  // A number that names no state still gives a printable text.
  EXPECT_STREQ(pnpStateName(5), "invalid");
  EXPECT_EQ(*device_->getDeviceRecord(), device_);
}

TEST_F(CanDeviceModelTest, SleepAndResumeAndRefusalWithOpenSessions) {
  makeReady();
  tStatus status;
  EXPECT_TRUE(device_->setPnPState(none_, kPnPStateSleep, 2, false, status));
  EXPECT_TRUE(device_->setPnPState(none_, kPnPStateReady, 2, false, status));
  // Sleep keeps the device started: neither stopDevice nor stopIO appears, and the way back needs
  // only exitSleep and startIO.
  EXPECT_EQ(device_->log, (std::vector<std::string>{"suspendIO", "enterSleep", "exitSleep",
                                                    "startIO"}));
  EXPECT_EQ(device_->getIOState(), kIORunning);

  tStatus forSession;
  tSession* session = device_->open(none_, nullptr, forSession);  // the default refuses
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(forSession.getCode(), -52002);
  // A refused open must leave the count as it was, since no close will follow to take it back.
  EXPECT_EQ(device_->getOpenSessionCount(), 0);
}

TEST_F(CanDeviceModelTest, RemovalWaitsForAHeldAccessWhileNewAccessesFail) {
  makeReady();
  tStatus held;
  ASSERT_TRUE(device_->acquireIOAccess(nullptr, held, kWaitForever));
  // Set only after setPnPState has returned, so it tells whether the removal is still waiting.
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    tStatus status;
    device_->setPnPState(none_, kPnPStateNotPresent, 1, false, status);
    removed = true;
  });
  // Returns once the remover is really blocked, so the check that follows doesn't depend on thread
  // timing.
  vqhosk_sim::WaitForBlockedWaits(1);  // waiting for the access to end
  EXPECT_FALSE(removed);
  tStatus late;
  // During a removal a new access fails although it was ready to wait. Had it queued at the gate
  // as in a plain suspend, this thread would block and never reach the release that the remover is
  // waiting for.
  EXPECT_FALSE(device_->acquireIOAccess(nullptr, late, kWaitForever));
  EXPECT_EQ(late.getCode(), -52022);
  // Ends the one access that was granted, which lets the remover finish. The late one failed and
  // has nothing to release.
  device_->releaseIOAccess(nullptr);
  remover.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(device_->getPnPState(), kPnPStateNotPresent);
}

TEST_F(CanDeviceModelTest, SuspendedIOHoldsAccessesAtTheGate) {
  makeReady();
  tStatus status;
  // No access is held here, so the suspend has nothing to wait for and returns directly.
  ASSERT_TRUE(device_->setPnPState(none_, kPnPStateIOSuspended, 2, false, status));

  struct Case {
    const char* name;
    tTimeout timeout;
    // What to do once the caller is blocked. It is null for the time-out of 0, which returns
    // without blocking; that call is made on the test's own thread, because WaitForBlockedWaits
    // would find nobody. The 30 counts of the second row pass on the virtual clock, with no real
    // delay.
    void (*meanwhile)(LoggingDevice*);
    int expected;
  } cases[] = {
      {"time-out 0", 0, nullptr, -52007},
      {"expires", 30, [](LoggingDevice*) { vqhosk_sim::AdvanceClock(30); }, -52007},
      {"signal", kWaitForever, [](LoggingDevice*) { vqhosk_sim::SignalWaiters(); }, -52025},
  };
  for (const Case& c : cases) {
    tStatus access;
    if (c.meanwhile == nullptr) {
      EXPECT_FALSE(device_->acquireIOAccess(nullptr, access, c.timeout));
    } else {
      std::thread waiter([&] { device_->acquireIOAccess(nullptr, access, c.timeout); });
      vqhosk_sim::WaitForBlockedWaits(1);
      c.meanwhile(device_);
      waiter.join();
    }
    // Read only after the join, since the waiter's thread writes `access`. The -52025 of the
    // signal row shows that a wait at the gate can be interrupted.
    EXPECT_EQ(access.getCode(), c.expected) << c.name;
  }

  // Two callers wait at the gate; resuming IO lets both through.
  std::atomic<int> granted{0};
  // Each caller brings its own status, as the two run at the same time.
  auto wait = [&] {
    tStatus access;
    if (device_->acquireIOAccess(nullptr, access, kWaitForever)) ++granted;
  };
  std::thread a(wait), b(wait);
  vqhosk_sim::WaitForBlockedWaits(2);
  // The resume has to wake both callers; if just one got through, one of the joins would never
  // return.
  ASSERT_TRUE(device_->setPnPState(none_, kPnPStateReady, 2, false, status));
  a.join();
  b.join();
  EXPECT_EQ(granted, 2);
  // Two accesses were granted, so two releases are due.
  device_->releaseIOAccess(nullptr);
  device_->releaseIOAccess(nullptr);
}

// A request whose answer to cancel() the test chooses. `completed` keeps the byte count of each
// completion, so a request completed twice would show two entries.
class Request : public tPendingRequest {
 public:
  bool cancel() override { return agree; }
  void complete(u32 bytes) override { completed.push_back(bytes); }
  bool agree = true;
  std::vector<u32> completed;
};

TEST_F(CanDeviceModelTest, PendingRequestsAreCancelledWhenIOStopsOrTheSessionCloses) {
  Request request;
  tStatus stopped;
  // Refused while IO is stopped, and the request stays free to be registered again further down.
  device_->registerPendingRequest(request, nullptr, stopped);
  EXPECT_EQ(stopped.getCode(), -52022);

  makeReady();
  tStatus forSession;
  tSession session(nullptr, forSession);
  tStatus status;
  device_->registerPendingRequest(request, &session, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_TRUE(request.isPending());
  // A pending request holds an IO access of its own: the count is 1 although the test acquired
  // none. It is given back when the request ends.
  EXPECT_EQ(device_->getIOAccessCount(), 1);

  Request stubborn;
  stubborn.agree = false;
  device_->registerPendingRequest(stubborn, nullptr, status);

  // The descriptor built here names the session whose requests are to end. `stubborn` was
  // registered without a session and stays pending.
  device_->closeSession({&session}, status);  // cancels the session's request only
  // A cancelled request is completed exactly once, with 0 bytes.
  EXPECT_EQ(request.completed, std::vector<u32>{0});
  EXPECT_FALSE(request.isPending());
  EXPECT_TRUE(stubborn.isPending());
  EXPECT_EQ(session.outstanding(), 0);

  tStatus closing;
  device_->registerPendingRequest(request, &session, closing);
  // The device's IO is still running, so the refusal comes from the closed session and has a code
  // of its own, not the -52022 of stopped IO.
  EXPECT_EQ(closing.getCode(), -52009);

  // Needed before the test returns: the request is a local object and the device outlives it. It
  // also gives back the last access, which brings the count to 0.
  device_->unregisterPendingRequest(stubborn);
  EXPECT_EQ(device_->getIOAccessCount(), 0);
}

TEST_F(CanDeviceModelTest, PropertyListRegistersWholeOrNotAtAll) {
  tProperty32 number{};
  number.name = "number";
  number.type = kPropertyI32;
  number.value = 7;
  tPropertyText text{};
  text.name = "text";
  text.type = kPropertyText;
  text.text = nullptr;
  tProperty64 wide{};
  wide.name = "wide";
  wide.type = kPropertyU64;
  wide.value = 0x0102030405060708ull;
  // The list mixes property types through their common base and has no count; the null entry ends
  // it.
  tProperty* list[] = {&number, &text, &wide, nullptr};

  // Fails at the text, when the number is already registered. The list then has to take the number
  // back, which is why no property is left and its handle is null again.
  vqhosk_sim::FailNthPropertyRegistration(2);
  tStatus status;
  registerPropertyList(kVQHOSKPropertyScopeDevice, nullptr, list, status);
  EXPECT_EQ(status.getCode(), -52003);
  EXPECT_TRUE(vqhosk_sim::Properties().empty());
  EXPECT_EQ(number.handle, nullptr);

  tStatus fresh;
  registerPropertyList(kVQHOSKPropertyScopeDevice, nullptr, list, fresh);
  ASSERT_EQ(fresh.getCode(), 0);
  auto properties = vqhosk_sim::Properties();
  // Asserted, because the next lines index into the list.
  ASSERT_EQ(properties.size(), 3u);
  EXPECT_EQ(properties[1].value, std::vector<uint8_t>{0});  // absent text: the empty text
  // The value is stored low byte first, so the 08 at the end of the constant comes out at the
  // front.
  EXPECT_EQ(properties[2].value, (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  unregisterPropertyList(list);
  unregisterPropertyList(list);  // handles were cleared: nothing unregistered twice
  EXPECT_TRUE(vqhosk_sim::Properties().empty());
}

TEST_F(CanDeviceModelTest, UserBuffersAndMaps) {
  uint32_t address = vqhosk_sim::UserAlloc(8);
  tUserBuffer buffer(address, 8);
  char bytes[8] = "abcdefg";
  tStatus status;
  // Offset 4 plus 4 bytes ends exactly at the size of 8, the last range that fits; one byte
  // further, 5 + 4 = 9 is refused.
  buffer.copyOut(4, bytes, 4, status);
  EXPECT_EQ(status.getCode(), 0);
  buffer.copyOut(5, bytes, 4, status);  // past the buffer's own size
  EXPECT_EQ(status.getCode(), -52005);
  tStatus fault;
  // The range 0 + 8 fits the buffer's own size, but the address lies 4096 bytes past the 8
  // allocated. The failure thus comes from the layer's copy and not from the buffer's check.
  tUserBuffer outside(address + 4096, 8);
  outside.copyIn(0, bytes, 8, fault);
  EXPECT_EQ(fault.getCode(), -52005);  // the layer's -51009 through the table

  // `pages` and `flag` are what the layer must receive. 4097 bytes round up to 2 pages and 1 byte
  // to 1; a mapping value of 2 leaves the flag at 0 just as 0 does. The last address is 4 bytes
  // past a page start, so that row maps nothing.
  struct Case {
    u64 physical;
    u32 size;
    u32 mappingValue;
    int expected;
    u32 pages;
    u32 flag;
  } cases[] = {
      {0xE0008000u, 4096, 0, 0, 1, 0},
      {0xE0008000u, 4097, 1, 0, 2, 1},
      {0xE0008000u, 1, 2, 0, 1, 0},
      {0xE0008004u, 4096, 0, -52005, 0, 0},
  };
  for (const Case& c : cases) {
    tStatus forMap;
    vqhosk_sim::Mapping mapping;
    // A user map as the layer builds it, 8 KiB and writable.
    struct {
      // The member order has to match what the simulated layer expects, since the handle passed
      // below is just this struct's address under another type.
      uint32_t size, address, access;
      std::vector<vqhosk_sim::PhysicalMapCall> physical;
      std::vector<vqhosk_sim::PageListMapCall> pageList;
    } simMap{8192, 0x20000000u, kVQHOSKAccessWritable, {}, {}};
    // Of the key 0x10065 the low 16 bits remain, 0x65 or 101.
    tUserMemoryMap map(reinterpret_cast<nVQHOSK_tUserMemMap>(&simMap), 0x10065, nullptr);
    EXPECT_EQ(map.getKey(), 101);
    EXPECT_EQ(map.getAccess(), 16u);
    EXPECT_EQ(map.getSize(), 8192u);
    map.mapPhysicalAddress(none_, c.physical, c.size, c.mappingValue, forMap);
    EXPECT_EQ(forMap.getCode(), c.expected);
    if (c.expected == 0) {
      ASSERT_EQ(simMap.physical.size(), 1u);
      EXPECT_EQ(simMap.physical[0].pages, c.pages);
      EXPECT_EQ(simMap.physical[0].flag, c.flag);
    } else {
      // The refusal has to come before the layer is called, not after a mapping that would then
      // stay.
      EXPECT_TRUE(simMap.physical.empty());
    }
  }
}

TEST_F(CanDeviceModelTest, DMABuffers) {
  tPageList pages{};
  tStatus status;
  // Without a configureDMA call first, every argument aside, the allocation is refused with
  // -52002.
  device_->getDMAConfiguration().allocateDMABuffer(pages, 100, 0, status, 4);
  EXPECT_EQ(status.getCode(), -52002);

  tStatus configured;
  device_->configureDMA(tDMAConfiguration::kDMAType1, configured);
  tDMAConfiguration& dma = device_->getDMAConfiguration();
  // A last argument of 3 is refused with -52005, while 64 below is accepted. The status was
  // already used for configureDMA; a failure there would have stayed in it and shown here instead.
  dma.allocateDMABuffer(pages, 100, 0, configured, 3);
  EXPECT_EQ(configured.getCode(), -52005);

  tStatus good;
  dma.allocateDMABuffer(pages, 5000, 0, good, 64);
  ASSERT_EQ(good.getCode(), 0);
  // 5000 bytes don't fit one page of 4096, so the buffer grows to two whole pages, 8192 bytes.
  EXPECT_EQ(pages.byteSize, 8192u);
  EXPECT_EQ(vqhosk_sim::LivePageLists(), 1u);
  dma.freeDMABuffer(pages);
  // Freeing clears the handle, and the same page list is used for another allocation below.
  EXPECT_EQ(pages.handle, nullptr);
  EXPECT_EQ(vqhosk_sim::LivePageLists(), 0u);

  vqhosk_sim::FailNthPageList(1);
  tStatus empty;
  dma.allocateDMABuffer(pages, 4096, 0, empty, 4096);
  EXPECT_EQ(empty.getCode(), -52000);
}

// A device creates three spin locks, and each round lets a different one fail. In the third round
// two locks already exist when the failure comes, and the destructor has to cope with such a
// partly built device.
TEST_F(CanDeviceModelTest, ALockThatCannotBeCreatedFailsTheConstructionCleanly) {
  for (uint32_t n = 1; n <= 3; ++n) {
    vqhosk_sim::FailNthSpinLock(n);
    tStatus status;
    LoggingDevice* device = new (status) LoggingDevice(info_, status);
    // The memory was there, so a device is returned all the same: only the status tells that it
    // can't be used, and it still has to be deleted.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(status.getCode(), -52000);
    delete device;
  }
  EXPECT_EQ(vqhosk_sim::LiveSpinLocks(), 3u);  // the fixture's own device only
}

}  // namespace

// The CAN driver as user space and the kernel see it, through the simulated layer: loading and
// unloading, the published interfaces and properties, the ioctls, mapping and the one-handle rule.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "vqembcanzynqk/ModuleEntry.h"
#include "vqembcanzynqk/tests/DriverClient.h"
#include "vqembcanzynqk/tests/SimFixture.h"
#include "vqembcanzynqk/vqtessa/Runtime.h"
#include "vqembcanzynqk/vqtessa/tDevice.h"

namespace {

using namespace vqembcan_test;

// Adds to the base fixture the checks that concern the driver itself. A test may end with the
// driver loaded or unloaded, but it has to close its handles first.
class CanDriverTest : public SimFixture {
 protected:
  // The order matters: unloading comes first so that the leak counts in the base class see what
  // the driver gave back, and the base class comes last because its Reset wipes the state these
  // checks read.
  void TearDown() override {
    if (vqhosk_sim::ModuleLoaded()) {
      // Unloading is refused while a handle is open, so a test that forgets a Close fails here.
      EXPECT_TRUE(vqhosk_sim::UnloadModule());
    }
    EXPECT_FALSE(vqhosk_sim::DriverRegistered());
    EXPECT_TRUE(vqhosk_sim::Interfaces().empty());
    EXPECT_TRUE(vqhosk_sim::Properties().empty());
    EXPECT_EQ(nVQEMBCANZYNQK000::staticStartupCount(), 0u);
    EXPECT_EQ(nVQEMBCANZYNQK000::registeredDriver(), nullptr);
    SimFixture::TearDown();
  }

  // Uses EXPECT, so a refused open is reported but the test goes on with whatever is in fd, which
  // starts as -1.
  int open(uint32_t port) {
    int fd = -1;
    EXPECT_EQ(vqhosk_sim::Open(PortInterface(port), &fd), 0) << "port " << port;
    return fd;
  }
};

TEST_F(CanDriverTest, LoadPublishesTwoPortsAndSwitchesTheClocksOn) {
  // Starting locked forces the unlock write, which has to come before the two clock register
  // writes.
  vqhosk_sim::SetControlBlockLocked(true);
  // The bit preset here must survive: 0x00000400 with 0x00030000 added gives the 0x00030400
  // expected below.
  vqhosk_sim::SetControlRegister(0x12C, 0x00000400);
  // All ones make every cleared bit visible: the mask leaves 0xFC0FC0CC, and adding 0x00501903
  // gives 0xFC5FD9CF.
  vqhosk_sim::SetControlRegister(0x15C, 0xFFFFFFFF);
  ASSERT_EQ(LoadDriver(), 0);

  auto interfaces = vqhosk_sim::Interfaces();
  ASSERT_EQ(interfaces.size(), 2u);
  for (const auto& i : interfaces) {
    EXPECT_EQ(i.name, "vqembcan_ucan");
    EXPECT_EQ(i.index, 0u);
    EXPECT_TRUE(i.notified);
  }
  EXPECT_NE(interfaces[0].device, interfaces[1].device);
  // Notifications come in the order of registration, one for each port.
  EXPECT_EQ(vqhosk_sim::Notifications(),
            (std::vector<nVQHOSK_tInterfaceHandle>{interfaces[0].handle, interfaces[1].handle}));

  auto properties = vqhosk_sim::Properties();
  ASSERT_EQ(properties.size(), 4u);
  for (size_t port = 0; port < 2; ++port) {
    // Each port publishes its number and then its clock, so port 1 owns entries 2 and 3.
    const auto& id = properties[port * 2];
    const auto& clock = properties[port * 2 + 1];
    EXPECT_EQ(id.name, "portID");
    EXPECT_EQ(id.value, Words({static_cast<uint32_t>(port)}));
    EXPECT_EQ(clock.name, "referenceClock");
    EXPECT_EQ(clock.value, Words({8000000}));
    for (const auto* p : {&id, &clock}) {
      // Scope 2 is kVQHOSKPropertyScopeInterface, which makes the owner an interface handle.
      // PortInterface relies on this when it casts the owner of a portID property.
      EXPECT_EQ(p->scope, 2u);
      EXPECT_EQ(p->owner, static_cast<void*>(interfaces[port].handle));
    }
  }

  EXPECT_EQ(vqhosk_sim::ControlRegister(0x12C), 0x00030400u);
  EXPECT_EQ(vqhosk_sim::ControlRegister(0x15C), (0xFFFFFFFFu & 0xFC0FC0CCu) | 0x00501903u);
  EXPECT_EQ(vqhosk_sim::ControlRegister(0x00C), 0u);  // left unlocked
  auto log = vqhosk_sim::BusLog();
  ASSERT_EQ(log.size(), 7u);
  // The last value is not the final one. Register 0x15C is first written back with only its two
  // low bits cleared, and the register ends at 0xFC5FD9CF, so the seventh access has to be a
  // second write that sets those bits again along with the new fields.
  const uint32_t writes[][2] = {{0x008, 0xDF0D}, {0x12C, 0x00030400}, {0x15C, 0xFFFFFFFC}};
  EXPECT_FALSE(log[0].write);
  EXPECT_EQ(log[0].offset, 0x00Cu);
  EXPECT_TRUE(log[1].write && log[1].offset == writes[0][0] && log[1].value == writes[0][1]);
  EXPECT_TRUE(log[3].write && log[3].offset == writes[1][0] && log[3].value == writes[1][1]);
  EXPECT_TRUE(log[5].write && log[5].offset == writes[2][0] && log[5].value == writes[2][1]);
  for (const auto& access : log) EXPECT_FALSE(access.ignored);

  nVQHOSK100_tDriver& record = nVQEMBCANZYNQK000::driverRecord();
  EXPECT_STREQ(record.name, "vqembcanzynqk");
  EXPECT_NE(record.module, nullptr);
  EXPECT_EQ(record.reserved0, nullptr);
  EXPECT_EQ(nVQEMBCANZYNQK000::registeredDriver(), &record);
}

TEST_F(CanDriverTest, UnlockedBlockIsNotUnlockedAgain) {
  ASSERT_EQ(LoadDriver(), 0);
  auto log = vqhosk_sim::BusLog();
  // One access fewer than in the locked case: the write to 0x008 is gone, so the first access to
  // 0x12C directly follows the read of the lock state.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[1].offset, 0x12Cu);
}

// The layer's -5 is not passed on; the load reports -19 for it as it does for a failed mapping.
// Only a negative registration result counts as failure, so 3 loads both ports.
TEST_F(CanDriverTest, LoadResults) {
  struct Case {
    const char* name;
    void (*inject)();
    int load;
    size_t interfaces;
  } cases[] = {
      {"a refused registration fails the load", [] { vqhosk_sim::SetRegistrationResult(-5); }, -19,
       0},
      {"a positive registration result is a success",
       [] { vqhosk_sim::SetRegistrationResult(3); }, 0, 2},
      {"the control block cannot be mapped", [] { vqhosk_sim::FailNthKernelMap(1); }, -19, 0},
  };
  for (const Case& c : cases) {
    // Each case needs its own fresh layer, since SetUp ran only once and an earlier injection
    // would otherwise carry over.
    vqhosk_sim::Reset();
    c.inject();
    EXPECT_EQ(LoadDriver(), c.load) << c.name;
    EXPECT_EQ(vqhosk_sim::Interfaces().size(), c.interfaces) << c.name;
    EXPECT_EQ(vqhosk_sim::DriverRegistered(), c.load == 0) << c.name;
    if (c.load == 0) {
      EXPECT_TRUE(vqhosk_sim::UnloadModule());
    }
    // Checked before the next Reset clears the counts. A failed load gets no unload, so it must
    // have released everything by itself.
    EXPECT_EQ(vqhosk_sim::LiveAllocations(), 0u) << c.name;
    EXPECT_EQ(nVQEMBCANZYNQK000::staticStartupCount(), 0u) << c.name;
    EXPECT_EQ(vqhosk_sim::Errors(), std::vector<std::string>()) << c.name;
  }
}

TEST_F(CanDriverTest, Ioctls) {
  ASSERT_EQ(LoadDriver(), 0);
  // The index is the port number, which the table's port column uses.
  int fds[2] = {open(0), open(1)};

  struct Case {
    const char* name;
    int port;
    uint32_t code;
    IoctlCall call;
    int32_t result;
    std::vector<uint8_t> output;  // empty: the output buffer is left as it was
    // kUntouched means the driver left the count in the argument block alone.
    uint32_t bytesReturned;
  };
  auto call = [](std::vector<uint8_t> input, uint32_t outSize) {
    IoctlCall c;
    c.input = std::move(input);
    c.outSize = outSize;
    return c;
  };
  // Takes the call by value and returns the changed copy, so a table row can adjust one field
  // inline.
  auto with = [](IoctlCall c, void (*change)(IoctlCall&)) {
    change(c);
    return c;
  };
  const std::vector<uint8_t> untouched12(12, 0xAA);
  // Two results are kept apart here. The ioctl result covers sizes, code and copies, while a
  // status word in the output covers the request itself: attribute 7 returns 0 from the ioctl with
  // -52002 in the fifth word. A negative status passed in suppresses the answer, so -52000 comes
  // back beside zeros; a positive one such as 7 is carried along with the real data. When the
  // output copy faults the count is still 12, as it is written back despite the failure.
  Case cases[] = {
      {"port and clock, port 0", 0, kGeneralAttribute, call(Words({0}), 12), 0,
       Words({0, 8000000, 0}), 12},
      {"port and clock, port 1", 1, kGeneralAttribute, call(Words({0}), 12), 0,
       Words({1, 8000000, 0}), 12},
      {"page of port 0", 0, kMemoryMapAttribute, call(Words({101, 0}), 24), 0,
       Words({4096, 0, 0xE0008000u, 0, 0, 0}), 24},
      {"page of port 1", 1, kMemoryMapAttribute, call(Words({101, 0}), 24), 0,
       Words({4096, 0, 0xE0009000u, 0, 0, 0}), 24},
      {"attribute 7", 0, kMemoryMapAttribute, call(Words({7, 0}), 24), 0,
       Words({0, 0, 0, 0, static_cast<uint32_t>(-52002), 0}), 24},
      {"status in -52000 comes back unchanged", 0, kGeneralAttribute,
       call(Words({static_cast<uint32_t>(-52000)}), 12), 0,
       Words({0, 0, static_cast<uint32_t>(-52000)}), 12},
      {"a warning in does not stop the request", 1, kGeneralAttribute, call(Words({7}), 12), 0,
       Words({1, 8000000, 7}), 12},
      {"wrong output size", 0, kGeneralAttribute, call(Words({0}), 16), -51009, {}, kUntouched},
      {"wrong input size", 0, kMemoryMapAttribute, call(Words({101}), 24), -51009, {},
       kUntouched},
      {"unknown code", 0, 0x00203503, call(Words({0}), 12), -51256, {}, kUntouched},
      {"input address faults", 0, kGeneralAttribute,
       with(call(Words({0}), 12), [](IoctlCall& c) { c.badInput = true; }), -51009, {},
       kUntouched},
      {"output address faults", 0, kGeneralAttribute,
       with(call(Words({0}), 12), [](IoctlCall& c) { c.badOutput = true; }), -51009, {}, 12},
      {"only the low 32 bits of an address count", 1, kGeneralAttribute,
       with(call(Words({0}), 12), [](IoctlCall& c) { c.inAddressHigh = 0xFFFF000000000000ull; }),
       0, Words({1, 8000000, 0}), 12},
  };
  for (Case& c : cases) {
    // Run stores the results in the call itself, which is why the loop takes the cases by
    // non-const reference.
    c.call.Run(fds[c.port], c.code);
    EXPECT_EQ(c.call.result, c.result) << c.name;
    // Run fills the output buffer with 0xAA beforehand, so any byte the driver wrote would show.
    if (c.output.empty()) {
      EXPECT_EQ(c.call.output, std::vector<uint8_t>(c.call.outSize, 0xAA)) << c.name;
    } else {
      EXPECT_EQ(c.call.output, c.output) << c.name;
    }
    EXPECT_EQ(c.call.bytesReturned, c.bytesReturned) << c.name;
  }

  // A block the layer cannot read: its own code comes back untranslated.
  vqhosk_sim::SetCopyFaultCode(-14);
  // Contrast with the faulting input buffer in the table, which is reported as -51009.
  EXPECT_EQ(vqhosk_sim::Ioctl(fds[0], kGeneralAttribute, 0x1000), -14);
  for (int fd : fds) vqhosk_sim::Close(fd);
}

TEST_F(CanDriverTest, MapsTheRegisterPageOfItsPortOnly) {
  ASSERT_EQ(LoadDriver(), 0);
  int fd = open(1);
  vqhosk_sim::Mapping mapping;
  ASSERT_EQ(vqhosk_sim::Map(fd, 101, 4096, true, &mapping), 0);
  ASSERT_EQ(mapping.physicalCalls.size(), 1u);
  // The same address that the memory map attribute reports for port 1.
  EXPECT_EQ(mapping.physicalCalls[0].physical, 0xE0009000u);
  EXPECT_EQ(mapping.physicalCalls[0].pages, 1u);
  EXPECT_EQ(mapping.physicalCalls[0].flag, 0u);
  vqhosk_sim::Mapping small;
  // 0x10065 cut to 16 bits is 0x65, which is 101, and a request for 16 bytes still takes one whole
  // page.
  ASSERT_EQ(vqhosk_sim::Map(fd, 0x10065, 16, false, &small), 0);  // only the low 16 bits of the key
  EXPECT_EQ(small.physicalCalls[0].pages, 1u);

  vqhosk_sim::Mapping refused;
  EXPECT_EQ(vqhosk_sim::Map(fd, 100, 4096, true, &refused), -51256);
  EXPECT_EQ(vqhosk_sim::Map(fd, 101, 8192, true, &refused), -51009);  // beyond the page
  // Without memory for its map object the callback ends in kNotMapped, not in one of the driver's
  // error codes.
  vqhosk_sim::FailNthAllocation(1);
  EXPECT_EQ(vqhosk_sim::Map(fd, 101, 4096, true, &refused), vqhosk_sim::kNotMapped);

  // Only the first mapping is undone here; the small one stays so that Close has one to clean up.
  vqhosk_sim::Unmap(mapping);
  vqhosk_sim::Close(fd);  // closes the remaining mapping first
  EXPECT_EQ(vqhosk_sim::OpenHandles(), 0u);
}

TEST_F(CanDriverTest, OneHandlePerPort) {
  ASSERT_EQ(LoadDriver(), 0);
  int first = open(0);
  int second = -1;
  EXPECT_EQ(vqhosk_sim::Open(PortInterface(0), &second), -51001);
  int other = open(1);  // the other port is free
  // Starts at a value other than 0, so the check below shows that the count was really set.
  uint32_t done = 99;
  uint32_t buffer = vqhosk_sim::UserAlloc(8);
  EXPECT_EQ(vqhosk_sim::Read(first, buffer, 8, &done), -51256);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(vqhosk_sim::Write(first, buffer, 8, &done), -51256);
  EXPECT_FALSE(vqhosk_sim::UnloadModule());  // handles keep the module
  vqhosk_sim::Close(first);
  // An open that fails for want of memory gives the port back.
  vqhosk_sim::FailNthAllocation(1);
  EXPECT_EQ(vqhosk_sim::Open(PortInterface(0), &second), -51352);
  vqhosk_sim::FailNthSpinLock(1);
  EXPECT_EQ(vqhosk_sim::Open(PortInterface(0), &second), -51352);
  // This open succeeds only if both failed ones released the port; otherwise it would get -51001
  // like the second open above.
  EXPECT_EQ(vqhosk_sim::Open(PortInterface(0), &second), 0);
  vqhosk_sim::Close(second);
  vqhosk_sim::Close(other);

  auto* device = static_cast<nVQEMBCANZYNQK000::nVQTESSA000::tDevice*>(vqhosk_sim::Devices()[0]);
  // Failed opens must not be counted as sessions either, so the count is back at 0.
  EXPECT_EQ(device->getOpenSessionCount(), 0);
}

TEST_F(CanDriverTest, TwoThreadsOpeningOnePortNeverHoldTwoSessions) {
  ASSERT_EQ(LoadDriver(), 0);
  nVQHOSK_tInterfaceHandle port = PortInterface(0);
  std::atomic<int> holding{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> opened{0};
  // Each thread keeps trying until it has held the port 500 times; a refusal is only ever the
  // other thread holding it. Counting successes rather than attempts keeps the test independent of
  // how the scheduler interleaves the two threads.
  auto worker = [&] {
    for (int mine = 0; mine < 500;) {
      int fd = -1;
      int32_t result = vqhosk_sim::Open(port, &fd);
      if (result != 0) {
        // Any other code would repeat without end, so the thread reports it and stops.
        if (result != -51001) {
          ADD_FAILURE() << "open refused with " << result;
          return;
        }
        std::this_thread::yield();
        continue;
      }
      ++mine;
      ++opened;
      // fetch_add returns the previous value, so anything but 0 means the other thread is inside
      // at the same time.
      if (holding.fetch_add(1) != 0) ++overlaps;
      // Must come before Close: once the port is free the other thread may open it, and would
      // count a false overlap if this thread were still included.
      holding.fetch_sub(1);
      vqhosk_sim::Close(fd);
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(opened, 1000);
}

TEST_F(CanDriverTest, RemovingTwiceDoesNothingTheSecondTime) {
  ASSERT_EQ(LoadDriver(), 0);
  void* device = vqhosk_sim::Devices()[1];
  // Calls the driver's callback directly. One of two interfaces and two of four properties go, and
  // the device object has to outlive the call because the same pointer is passed again.
  nVQEMBCANZYNQK000::nVQTESSA000::nVQTESSA100_hoskcbRemoveDevice(device);
  EXPECT_EQ(vqhosk_sim::Interfaces().size(), 1u);
  EXPECT_EQ(vqhosk_sim::Properties().size(), 2u);
  nVQEMBCANZYNQK000::nVQTESSA000::nVQTESSA100_hoskcbRemoveDevice(device);
  EXPECT_EQ(vqhosk_sim::Interfaces().size(), 1u);
  // The layer's own removal at unload (fixture) finds it removed already.
}

TEST_F(CanDriverTest, AThirdPortIsRejectedByItsAttributesAndMapping) {
  // The third device loads and opens like the others. Only requests that need its register page
  // fail: the attribute gives address 0 with status -52003 while the ioctl itself returns 0, and
  // the mapping gives -51150.
  vqhosk_sim::SetDeviceCountOverride(3);
  ASSERT_EQ(LoadDriver(), 0);
  int fd = open(2);
  IoctlCall call;
  call.input = Words({101, 0});
  call.outSize = 24;
  EXPECT_EQ(call.Run(fd, kMemoryMapAttribute), 0);
  EXPECT_EQ(call.output, Words({4096, 0, 0, 0, static_cast<uint32_t>(-52003), 0}));
  vqhosk_sim::Mapping mapping;
  EXPECT_EQ(vqhosk_sim::Map(fd, 101, 4096, true, &mapping), -51150);
  vqhosk_sim::Close(fd);
}

// Every allocation, lock creation and registration of a load fails in turn: the load reports the
// mapped code for the device that failed, and the unload leaves nothing behind.
TEST_F(CanDriverTest, FailureInjectionDuringALoad) {
  struct Kind {
    const char* name;
    void (*arm)(uint32_t);
    int32_t added;  // what the failing add-device reports
  } kinds[] = {
      {"allocation", vqhosk_sim::FailNthAllocation, -51352},
      {"spin lock", vqhosk_sim::FailNthSpinLock, -51352},
      {"interface registration", vqhosk_sim::FailNthInterfaceRegistration, -51352},
      {"property registration", vqhosk_sim::FailNthPropertyRegistration, -51150},
  };
  for (const Kind& kind : kinds) {
    // Has no fixed end: n rises until the load makes fewer than n calls of this kind. With the
    // four properties of two ports, n from 1 to 4 each fail one registration and 5 is never
    // reached.
    for (uint32_t n = 1;; ++n) {
      vqhosk_sim::Reset();
      kind.arm(n);
      int load = LoadDriver();
      auto results = vqhosk_sim::AddDeviceResults();
      size_t failed = 0;
      for (int32_t r : results) {
        if (r != 0) {
          EXPECT_EQ(r, kind.added) << kind.name << " " << n;
          ++failed;
        }
      }
      if (load == 0) {
        // A device that failed leaves no interface, while the other one stays usable: one failure
        // leaves 2 - 1 = 1.
        EXPECT_EQ(vqhosk_sim::Interfaces().size(), 2 - failed) << kind.name << " " << n;
        EXPECT_TRUE(vqhosk_sim::UnloadModule());
      }
      EXPECT_EQ(vqhosk_sim::Errors(), std::vector<std::string>()) << kind.name << " " << n;
      EXPECT_EQ(vqhosk_sim::LiveAllocations(), 0u) << kind.name << " " << n;
      EXPECT_EQ(vqhosk_sim::LiveSpinLocks(), 0u) << kind.name << " " << n;
      EXPECT_TRUE(vqhosk_sim::Interfaces().empty()) << kind.name << " " << n;
      EXPECT_TRUE(vqhosk_sim::Properties().empty()) << kind.name << " " << n;
      // An injection still armed after load and unload was not used up, so this run had no failure
      // and serves as the check of the normal path.
      if (vqhosk_sim::InjectionPending()) {
        EXPECT_EQ(failed, 0u);
        break;  // the load made fewer than n such calls: every one has failed once
      }
      // Stops the loop if the injection were consumed at every n, which would otherwise run
      // forever.
      ASSERT_LT(n, 200u) << kind.name;
    }
  }
}

// Runs without loading the driver, so these tables must be available before init_module.
TEST_F(CanDriverTest, VersionTableAndModuleInformation) {
  const char* const* texts = nVQEMBCANZYNQK000::versionTexts();
  size_t count = 0;
  // The table ends with a null pointer. rfind with position 0 can match only at the start, so it
  // tests the prefix.
  for (; texts[count] != nullptr; ++count) EXPECT_EQ(std::string(texts[count]).rfind("VQ_", 0), 0u);
  EXPECT_EQ(count, 9u);
  EXPECT_STREQ(texts[4], "VQ_FileDescription=ZYNQ Embedded CAN Device Driver");
  EXPECT_STREQ(texts[5], "VQ_ProductVersion=21.0.0f87");
  EXPECT_STREQ(texts[6], "VQ_FileVersion=21.0.0f87");
  const char* const* info = nVQEMBCANZYNQK000::moduleInfo();
  EXPECT_STREQ(info[0], "description=ZYNQ Embedded CAN Device Driver");
  EXPECT_STREQ(info[1], "name=vqembcanzynqk");
  EXPECT_STREQ(info[2], "depends=vqhosk");
  EXPECT_NE(nVQEMBCANZYNQK000::registerNativeDriver(), nullptr);
}

}  // namespace

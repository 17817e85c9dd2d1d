/*
 * Checks the adapter list in two ways: against injected tables, where the exact size, links and
 * error codes are known, and against real interfaces created in a private network namespace. The
 * fixture resets the shared controls around each of its tests, since they are global to the
 * process. Walk turns the returned buffer into plain values that can be compared, and MachineList
 * wraps the usual pair of calls, one for the size and one for the data. The namespace test runs in
 * a forked child that sends its verdict back as text, and it is skipped where the system does not
 * allow the setup.
 */
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iphlpapi.h"
#include "winapi_sim_adapters.h"

namespace {

class AdaptersInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winapi_sim::ClearAdapterTable();
    winapi_sim::ResetAdaptersInfoCalls();
    winapi_sim::SetSysfsRoot("");
  }
  // Resetting afterwards too keeps an injected table or failure from reaching tests outside this
  // fixture.
  void TearDown() override { SetUp(); }
};

winapi_sim::AdapterSpec Adapter(const std::string& name, DWORD index, UINT type,
                                std::vector<std::string> ipv4 = {}) {
  winapi_sim::AdapterSpec a;
  a.name = name;
  a.description = name + " adapter";
  // The last byte repeats the index, so a test can tell whose address was copied.
  a.address = {0x00, 0x80, 0x2F, 0x11, 0x22, static_cast<uint8_t>(index)};
  a.index = index;
  a.type = type;
  a.ipv4 = std::move(ipv4);
  return a;
}

// The list as (name, index, type, addresses) tuples, following Next.
struct Seen {
  std::string name;
  std::string description;
  DWORD index;
  UINT type;
  std::vector<std::string> ipv4;
};

std::vector<Seen> Walk(const IP_ADAPTER_INFO* info) {
  std::vector<Seen> out;
  for (; info != nullptr; info = info->Next) {
    Seen s{info->AdapterName, info->Description, info->Index, info->Type, {}};
    for (const IP_ADDR_STRING* a = &info->IpAddressList; a != nullptr; a = a->Next) {
      s.ipv4.push_back(a->IpAddress.String);
    }
    out.push_back(s);
  }
  return out;
}

TEST_F(AdaptersInfoTest, SizeProtocol_ReportsTheNeededSizeThenFillsALinkedList) {
  winapi_sim::AdapterSpec noAddress = Adapter("wlan0", 9, IF_TYPE_IEEE80211);
  noAddress.address.clear();
  winapi_sim::SetAdapterTable({Adapter("eth0", 4, MIB_IF_TYPE_ETHERNET, {"10.0.0.2", "10.0.0.3"}), noAddress});
  ULONG size = 0;
  ASSERT_EQ(ERROR_BUFFER_OVERFLOW, GetAdaptersInfo(nullptr, &size));
  // Only the second address of eth0 needs an extra string; wlan0, with no address, must not reduce
  // the total.
  EXPECT_EQ(2 * sizeof(IP_ADAPTER_INFO) + sizeof(IP_ADDR_STRING), size);

  // One record's room is too small for two adapters: the size comes back again.
  std::vector<uint8_t> small(sizeof(IP_ADAPTER_INFO));
  ULONG smallSize = static_cast<ULONG>(small.size());
  EXPECT_EQ(ERROR_BUFFER_OVERFLOW,
            GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(small.data()), &smallSize));
  EXPECT_EQ(size, smallSize);

  // The list needs two records and one address string. A string is smaller than a record, so a
  // third record covers it.
  std::vector<IP_ADAPTER_INFO> buffer(3);  // aligned, larger than needed
  ULONG bufferSize = static_cast<ULONG>(buffer.size() * sizeof(IP_ADAPTER_INFO));
  ASSERT_EQ(ERROR_SUCCESS, GetAdaptersInfo(buffer.data(), &bufferSize));
  std::vector<Seen> seen = Walk(buffer.data());
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("eth0", seen[0].name);
  EXPECT_EQ("eth0 adapter", seen[0].description);
  EXPECT_EQ(4u, seen[0].index);
  EXPECT_EQ(MIB_IF_TYPE_ETHERNET, seen[0].type);
  EXPECT_EQ((std::vector<std::string>{"10.0.0.2", "10.0.0.3"}), seen[0].ipv4);
  EXPECT_EQ("wlan0", seen[1].name);
  EXPECT_EQ(IF_TYPE_IEEE80211, seen[1].type);
  EXPECT_EQ((std::vector<std::string>{"0.0.0.0"}), seen[1].ipv4);
  EXPECT_EQ(6u, buffer[0].AddressLength);
  EXPECT_EQ(4, buffer[0].Address[5]);
  EXPECT_EQ(0u, buffer[1].AddressLength);
  // The two calls that only reported a size are counted as well.
  EXPECT_EQ(3u, winapi_sim::AdaptersInfoCalls());
}

TEST_F(AdaptersInfoTest, Errors_NoAdaptersNullSizeAndInjectedFailure) {
  // An injected empty table must give ERROR_NO_DATA and not fall back to the machine's interfaces.
  winapi_sim::SetAdapterTable({});
  ULONG size = 0;
  EXPECT_EQ(ERROR_NO_DATA, GetAdaptersInfo(nullptr, &size));
  winapi_sim::SetAdapterTable({Adapter("eth0", 2, MIB_IF_TYPE_ETHERNET)});
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetAdaptersInfo(nullptr, nullptr));
  winapi_sim::SetAdaptersInfoFailure(ERROR_NO_DATA);
  EXPECT_EQ(ERROR_NO_DATA, GetAdaptersInfo(nullptr, &size));
  winapi_sim::SetAdaptersInfoFailure(ERROR_SUCCESS);
  EXPECT_EQ(ERROR_BUFFER_OVERFLOW, GetAdaptersInfo(nullptr, &size));
  // Each of the four calls counts, whichever error it returned.
  EXPECT_EQ(4u, winapi_sim::AdaptersInfoCalls());
}

TEST(AdapterTypeFor, MapsLinkTypesToWindowsTypes) {
  struct Case {
    unsigned short link;
    bool wireless;
    UINT type;
  } cases[] = {
      {ARPHRD_ETHER, false, MIB_IF_TYPE_ETHERNET},  {ARPHRD_ETHER, true, IF_TYPE_IEEE80211},
      {ARPHRD_IEEE80211_RADIOTAP, false, IF_TYPE_IEEE80211},
      {ARPHRD_LOOPBACK, false, MIB_IF_TYPE_LOOPBACK}, {ARPHRD_PPP, false, MIB_IF_TYPE_PPP},
      {ARPHRD_NONE, false, IF_TYPE_TUNNEL},          {ARPHRD_SIT, false, IF_TYPE_TUNNEL},
      {ARPHRD_IEEE1394, false, IF_TYPE_IEEE1394},    {280 /* CAN */, false, MIB_IF_TYPE_OTHER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type, winapi_sim::AdapterTypeFor(c.link, c.wireless)) << c.link << " " << c.wireless;
  }
}

// Runs body in a forked child inside a fresh network namespace; "" passes, "skip:..." skips.
std::string InNetworkNamespace(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "skip: pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string result;
    // Done in the child, so the test process keeps its own network. Creating a namespace needs
    // privileges, and a refusal becomes a skip.
    if (unshare(CLONE_NEWNET) != 0) {
      result = std::string("skip: unshare: ") + std::strerror(errno);
    } else {
      result = body();
    }
    ssize_t ignored = write(fds[1], result.data(), result.size());
    (void)ignored;
    // Leaves without running the exit handlers and stdio flush inherited from the test process.
    _exit(0);
  }
  // The parent has to close its copy of the write end, or the read loop below would never see the
  // end of the data.
  close(fds[1]);
  std::string result;
  char chunk[512];
  ssize_t n;
  // Reads to the end before waiting for the child: a result larger than the pipe's buffer would
  // otherwise block the child in write and the parent in waitpid.
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) result.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

std::vector<Seen> MachineList(DWORD* result) {
  ULONG size = 0;
  *result = GetAdaptersInfo(nullptr, &size);
  // Any other code, such as ERROR_NO_DATA, is passed to the caller through result with an empty
  // list.
  if (*result != ERROR_BUFFER_OVERFLOW) return {};
  // The division drops the part taken by extra address strings, so one more record is added to
  // cover the remainder.
  std::vector<IP_ADAPTER_INFO> buffer(size / sizeof(IP_ADAPTER_INFO) + 1);
  *result = GetAdaptersInfo(buffer.data(), &size);
  return *result == ERROR_SUCCESS ? Walk(buffer.data()) : std::vector<Seen>{};
}

TEST_F(AdaptersInfoTest, Machine_LeavesLoopbackOutAndTypesInterfacesFromSysfs) {
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char root[] = "/tmp/adapters-sysfs-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(root));
  std::string sysfs = root;
  std::string result = InNetworkNamespace([&]() -> std::string {
    // A new namespace holds only a loopback interface, and it starts out down. With just that one
    // up, the list must be empty.
    if (std::system("ip link set lo up >/dev/null 2>&1") != 0) return "skip: ip";
    DWORD code = 0;
    MachineList(&code);
    if (code != ERROR_NO_DATA) return "loopback alone gave " + std::to_string(code);
    if (std::system("(ip link add vqd0 type veth peer name vqd1 && ip tuntap add dev vqt0 mode tun && "
                    "ip addr add 192.0.2.7/24 dev vqd0) >/dev/null 2>&1") != 0) {
      return "skip: test interfaces";
    }
    // mkdir does not create parents, so the tree is built level by level. Only vqd1 gets a
    // "wireless" entry, so it must be typed as wireless although its link is Ethernet, like that
    // of its peer vqd0.
    mkdir((sysfs + "/class").c_str(), 0700);
    mkdir((sysfs + "/class/net").c_str(), 0700);
    mkdir((sysfs + "/class/net/vqd1").c_str(), 0700);
    mkdir((sysfs + "/class/net/vqd1/wireless").c_str(), 0700);
    // Changes only the child's copy of the controls.
    winapi_sim::SetSysfsRoot(sysfs);
    std::vector<Seen> seen = MachineList(&code);
    if (code != ERROR_SUCCESS || seen.size() != 3) { std::string names; for (const Seen& s : seen) names += s.name + " "; return "three interfaces gave " + std::to_string(code) + ": " + names; }
    std::string failures;
    for (const Seen& s : seen) {
      UINT expected = s.name == "vqd0" ? MIB_IF_TYPE_ETHERNET : s.name == "vqd1" ? IF_TYPE_IEEE80211 : IF_TYPE_TUNNEL;
      if (s.index != if_nametoindex(s.name.c_str())) failures += s.name + ": index\n";
      if (s.type != expected) failures += s.name + ": type\n";
      // Walk reads just the address field, so the /24 given above does not show up here.
      if (s.name == "vqd0" && s.ipv4 != std::vector<std::string>{"192.0.2.7"}) failures += "vqd0: address\n";
    }
    return failures;
  });
  // rmdir removes only empty directories, so the deepest goes first. If the child skipped before
  // creating them, these calls fail harmlessly.
  rmdir((sysfs + "/class/net/vqd1/wireless").c_str());
  rmdir((sysfs + "/class/net/vqd1").c_str());
  rmdir((sysfs + "/class/net").c_str());
  rmdir((sysfs + "/class").c_str());
  rmdir(root);
  // GTEST_SKIP returns from the test, so the directories have to be removed before it.
  if (result.rfind("skip:", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ("", result);
}

}  // namespace

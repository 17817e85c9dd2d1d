/*
 * Exercises the test Avahi daemon end to end: services are published through AvahiWorld, then
 * found and resolved with MinimalBrowse and MinimalResolve. Both tests share the world that Get
 * returns, so the second starts its daemon again after killing it. Publications are held in local
 * variables because giving them up withdraws the services.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "discovery/testsupport/AvahiEnvironment.h"
#include "discovery/testsupport/MinimalDiscovery.h"

namespace discovery_test {
namespace {

// Matches key and value as one pair, so the key with another value does not count.
bool HasTxt(const ResolvedService& r, const std::string& key, const std::string& value) {
  return std::find(r.txt.begin(), r.txt.end(), std::make_pair(key, value)) != r.txt.end();
}

TEST(AvahiWorld, PublishedControllersAreBrowsedAndResolvedOnLoopback) {
  DISCOVERY_REQUIRE_AVAHI();
  AvahiWorld* world = AvahiWorld::Get();
  ServiceSpec a{"World A", "_vq-sysapi._tcp", "world-a.local", 8080, {"version=6.0", "MAC=00:80:2F:01:02:03"}};
  ServiceSpec b{"World B", "_vq-sysapi._tcp", "", 80, {}};
  std::vector<Publication> services = world->PublishAll({a, b});
  Publication address = world->PublishAddress("world-a.local", "127.0.0.9");

  // Starts at a non-zero value so that the 0 expected below must come from the browse itself.
  int error = -1;
  std::vector<FoundService> found = MinimalBrowse("_vq-sysapi._tcp", 1.0, &error);
  EXPECT_EQ(0, error);
  ASSERT_EQ(2u, found.size());
  for (const FoundService& f : found) {
    EXPECT_EQ(world->LoopbackIndex(), f.interfaceIndex);
    EXPECT_EQ("local.", f.domain);
  }
  auto it = std::find_if(found.begin(), found.end(), [](const FoundService& f) { return f.name == "World A"; });
  // Stops the test here when the name is missing, because the next step dereferences the iterator.
  ASSERT_NE(found.end(), it);
  ResolvedService r = MinimalResolve(*it, 5.0);
  EXPECT_EQ(0, r.error);
  EXPECT_EQ("world-a.local.", r.host);
  EXPECT_EQ(8080, r.port);
  EXPECT_TRUE(HasTxt(r, "version", "6.0"));
  EXPECT_EQ(std::vector<std::string>{"127.0.0.9"}, r.anyAddresses);
  EXPECT_EQ(std::vector<std::string>{"127.0.0.9"}, r.interfaceAddresses);

  // Withdrawn by pid: the goodbye records empty the daemon's cache within about a second.
  services.clear();
  // Polls until the list is empty, at most 50 rounds, since withdrawal takes effect with a delay.
  for (int round = 0; round < 50 && !found.empty(); ++round) {
    found = MinimalBrowse("_vq-sysapi._tcp", 0.2, &error);
  }
  EXPECT_TRUE(found.empty());
}

TEST(AvahiWorld, AKilledDaemonFailsTheBrowseAndARestartedOneServesAgain) {
  DISCOVERY_REQUIRE_AVAHI();
  AvahiWorld* world = AvahiWorld::Get();
  world->KillDaemon();
  // Starts at 0, so a non-zero value afterwards can only come from the failed browse.
  int error = 0;
  MinimalBrowse("_vq-sysapi._tcp", 0.2, &error);
  EXPECT_NE(0, error);
  world->StartDaemon();
  Publication p = world->Publish({"World C", "_vq-sysapi._tcp", "", 80, {}});
  std::vector<FoundService> found = MinimalBrowse("_vq-sysapi._tcp", 1.0, &error);
  EXPECT_EQ(0, error);
  // Exactly one service: what the first test published must not reappear after the restart.
  EXPECT_EQ(1u, found.size());
}

}  // namespace
}  // namespace discovery_test

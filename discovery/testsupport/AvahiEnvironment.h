// GoogleTest glue for AvahiWorld: a test program that includes this header sets the private DNS-SD
// world up once, before its first test, and stops it after the last. Tests begin with
// DISCOVERY_REQUIRE_AVAHI(), which skips them where namespaces cannot be made.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "discovery/testsupport/AvahiWorld.h"

namespace discovery_test {

class AvahiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { AvahiWorld::Start(&WhyNot()); }
  void TearDown() override {
    if (AvahiWorld* world = AvahiWorld::Get()) world->Shutdown();
  }
  static std::string& WhyNot() {
    static std::string text;
    return text;
  }
};

inline ::testing::Environment* const kAvahiEnvironment =
    ::testing::AddGlobalTestEnvironment(new AvahiEnvironment);

}  // namespace discovery_test

#define DISCOVERY_REQUIRE_AVAHI()                                                   \
  do {                                                                               \
    if (::discovery_test::AvahiWorld::Get() == nullptr) {                            \
      GTEST_SKIP() << "no private DNS-SD world: "                                    \
                   << ::discovery_test::AvahiEnvironment::WhyNot();                 \
    }                                                                                \
  } while (0)

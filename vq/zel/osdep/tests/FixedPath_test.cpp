/*
 * Sets the root prefix variable to several values in turn, builds a FixedPath from the same
 * absolute path each time and compares the text it yields, then puts the environment back as it
 * was.
 */
#include "vq/zel/osdep/FixedPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using vq::zel::osdep::FixedPath;

TEST(FixedPath, RootPrefixOfPCBuilds) {
  const char* old = std::getenv(vq::zel::osdep::kRootPrefixVariable);
  // Copied before the loop because later setenv calls may overwrite the storage old points to;
  // after this, old serves only as a set-or-unset flag.
  const std::string saved = old != nullptr ? old : "";
  const struct {
    const char* prefix;  // null: unset
    const char* expected;
  } cases[] = {
      {nullptr, "/etc/vqsys/tavro.ini"},
      {"", "/etc/vqsys/tavro.ini"},
      {"relative/dir", "/etc/vqsys/tavro.ini"},  // only an absolute prefix counts
      {"/tmp/root", "/tmp/root/etc/vqsys/tavro.ini"},
      {"/tmp/root//", "/tmp/root/etc/vqsys/tavro.ini"},
      {"/", "/etc/vqsys/tavro.ini"},
  };
  for (const auto& c : cases) {
    if (c.prefix == nullptr) {
      unsetenv(vq::zel::osdep::kRootPrefixVariable);
    } else {
      setenv(vq::zel::osdep::kRootPrefixVariable, c.prefix, 1);
    }
    EXPECT_STREQ(FixedPath("/etc/vqsys/tavro.ini").Data(), c.expected)
        << (c.prefix != nullptr ? c.prefix : "(unset)");
  }
  if (old != nullptr) {
    setenv(vq::zel::osdep::kRootPrefixVariable, saved.c_str(), 1);
  } else {
    unsetenv(vq::zel::osdep::kRootPrefixVariable);
  }
}

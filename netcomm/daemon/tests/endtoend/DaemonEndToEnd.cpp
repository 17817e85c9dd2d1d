#include <gtest/gtest.h>
TEST(DaemonEndToEnd, Placeholder) {}

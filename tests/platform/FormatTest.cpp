#include <gtest/gtest.h>

#include "platform/Format.h"

TEST(Smoke, Formats) { EXPECT_EQ(platform::format("%d-%@", 3, "x"), "3-x"); }

#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(Platform, Placeholder) { EXPECT_EQ(platform::PathDelimiter(), '/'); }

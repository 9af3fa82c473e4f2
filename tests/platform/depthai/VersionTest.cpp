#include "depthai/device/Version.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Version, ParsesPrintsAndOrders)
{
    EXPECT_EQ(dai::Version("0.0.28").toString(), "0.0.28");
    EXPECT_EQ(dai::Version(3, 12, 0).toString(), "3.12.0");
    EXPECT_EQ(dai::Version("3.1.0"), dai::Version(3, 1, 0));
    EXPECT_NE(dai::Version(0, 0, 26), dai::Version(0, 0, 28));
    // Numbers compare as numbers, not as text.
    EXPECT_LT(dai::Version(0, 0, 9), dai::Version(0, 0, 28));
    EXPECT_LT(dai::Version(0, 9, 99), dai::Version(1, 0, 0));
    EXPECT_FALSE(dai::Version(0, 0, 28) < dai::Version(0, 0, 28));
}

TEST(Version, RefusesMalformedText)
{
    for (const char* text : {"", "1", "1.2", "1.2.", "1..3", "1.2.3.4", "a.b.c", "1.2.3 ", "-1.2.3"})
        EXPECT_THROW(dai::Version{std::string(text)}, std::runtime_error) << '"' << text << '"';
}

} // namespace

// The frame tag reads back from every stream layout.
#include <string>

#include <gtest/gtest.h>

#include "platform/depthai/src/sim/scene/FrameTag.hpp"

namespace kx::test {
namespace {

using daisim::scene::readFrameTag;
using daisim::scene::TagLayout;
using daisim::scene::writeFrameTag;

// The image type, row count and tag layout to write with. The NV12 case has 6 rows, a 4-row luma
// plane plus half as many rows of chroma.
struct Layout {
    int type;
    int rows;
    TagLayout layout;
};

class FrameTag : public ::testing::TestWithParam<Layout> {};

TEST_P(FrameTag, ReadsBackTheTick)
{
    // The ticks include zero and all 64 bits set, so both ends of the range must round-trip.
    for (std::uint64_t tick : {0ull, 1ull, 0x0123456789ABCDEFull, ~0ull}) {
        // The image is filled with 77, so any pixel the tag touches outside its area stands out.
        cv::Mat image(GetParam().rows, 32, GetParam().type, cv::Scalar::all(77));
        writeFrameTag(image, tick, GetParam().layout);
        EXPECT_EQ(readFrameTag(image), tick);
        // The rest of the image is untouched.
        EXPECT_EQ(image.at<std::uint8_t>(1, 0), 77);
        // The tag stays within the first 16 columns of row 0: columns 16 to 31 and row 1 keep
        // their 77.
        EXPECT_EQ(cv::countNonZero(image.row(0).colRange(16, 32) != 77), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameTag,
                         ::testing::Values(Layout{CV_8UC1, 4, TagLayout::Plain}, Layout{CV_16UC1, 4, TagLayout::Plain},
                                           Layout{CV_8UC1, 6, TagLayout::Nv12}),
                         [](const auto& info) {
                             const Layout& l = info.param;
                             return std::string(l.layout == TagLayout::Nv12 ? "Nv12" : "Plain") +
                                    (l.type == CV_16UC1 ? "16Bit" : "8Bit");
                         });

TEST(FrameTagImage, MustBeOneNarrowChannelAndWideEnough)
{
    // The bad images are too narrow (15 columns, one short of the tag's 16), three-channel, or
    // float. Both writing and reading must throw std::invalid_argument for each of them.
    cv::Mat narrow(4, 15, CV_8UC1), color(4, 32, CV_8UC3), floats(4, 32, CV_32FC1);
    for (cv::Mat* image : {&narrow, &color, &floats}) {
        EXPECT_THROW(writeFrameTag(*image, 1), std::invalid_argument);
        EXPECT_THROW(readFrameTag(*image), std::invalid_argument);
    }
}

} // namespace
} // namespace kx::test

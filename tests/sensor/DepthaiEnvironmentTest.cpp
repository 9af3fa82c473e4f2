// The camera library's set-up at load: the device search time-out and the device-frame
// visitor.
#include "sensor/DepthaiEnvironment.h"

#include "media/UMatmeta.h"
#include "support/TempFolder.h"

#include <depthai/pipeline/datatype/ImgFrame.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using kx::test::ScopedEnv;

// This is the variable the set-up writes into the process environment.
constexpr const char* timeoutVariable = "DEPTHAI_SEARCH_TIMEOUT";

TEST(DepthaiEnvironment, SetsTheSearchTimeOutUnlessTheUserChoseOne)
{
    // An unset or empty variable gets "6000"; any non-empty value is kept as it is.
    struct Case {
        std::optional<std::string> before;
        const char* after;
    } cases[] = {
        {std::nullopt, "6000"},
        {"", "6000"},
        {"250", "250"},
        {"not a number", "not a number"}, // the library judges the value, not the set-up
    };
    for (const auto& c : cases) {
        const ScopedEnv scoped(timeoutVariable, c.before);
        kx::Sensor::initDepthaiEnvironment();
        // getenv returns null for an unset variable, so the assertion stops the case before STREQ
        // is given a null pointer.
        const char* value = std::getenv(timeoutVariable);
        ASSERT_NE(value, nullptr) << c.before.value_or("(unset)");
        EXPECT_STREQ(value, c.after) << c.before.value_or("(unset)");
    }
}

TEST(DepthaiEnvironment, FramesWrapDeviceFramesAfterTheSetUp)
{
    const ScopedEnv scoped(timeoutVariable, std::nullopt);
    // The set-up runs before any frame is wrapped, because the wrapping checked below follows it.
    kx::Sensor::initDepthaiEnvironment();

    auto device = std::make_shared<dai::ImgFrame>();
    device->setSize(4, 2).setType(dai::ImgFrame::Type::GRAY8).setCategory(4);
    device->setData(std::vector<std::uint8_t>(8, 7));
    // Its sourceView shares the device frame's buffer: the same data pointer, not a copy.
    const cv::UMatmeta frame(device);
    EXPECT_EQ(frame.sourceView.data, device->getData().data());
    EXPECT_EQ(frame.image.size(), cv::Size(4, 2));
    EXPECT_EQ(frame.format, kx::media::fourcc::grey);
    // The frame type comes from the frame's category; here category 4 gives ir.
    EXPECT_EQ(frame.frameType, kx::media::FrameType::ir);

    // A null device frame gives an empty image with no format, and no exception.
    const cv::UMatmeta none(std::shared_ptr<dai::ImgFrame>{});
    EXPECT_TRUE(none.image.empty());
    EXPECT_EQ(none.format, kx::media::fourcc::none);
}

} // namespace

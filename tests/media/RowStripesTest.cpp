// Rows split across the cores: every row once, in the caller's thread when asked, failures
// passed on; conversions and look-ups with the image library's own values, bit for bit.
#include "media/RowStripes.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kx::media::convertRows;
using kx::media::forEachRowStripe;
using kx::media::lookUpRows;

// Restores the image library's thread count, which a case may lower.
class RowStripes : public ::testing::Test {
protected:
    void TearDown() override { cv::setNumThreads(-1); }
};

// Equal bytes, so that a NaN or a negative zero cannot hide a difference.
bool identical(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    const std::size_t row = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), row) != 0)
            return false;
    return true;
}

cv::Mat randomImage(cv::Size size, int type, double low, double high)
{
    cv::Mat image(size, type);
    cv::randu(image, low, high);
    return image;
}

TEST_F(RowStripes, EveryRowIsVisitedOnce)
{
    struct Case {
        int count;
        long long pixels;
    };
    for (const Case c : {Case{800, 1280LL * 800}, Case{1079, 1920LL * 1079}, Case{3, 1LL << 20}, Case{800, 100}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " rows of " << c.pixels << " pixels");
        std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
        forEachRowStripe(c.count, c.pixels, [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y)
                visits[static_cast<std::size_t>(y)].fetch_add(1);
        });
        for (int y = 0; y < c.count; ++y)
            ASSERT_EQ(visits[static_cast<std::size_t>(y)].load(), 1) << "row " << y;
    }
    int calls = 0;
    forEachRowStripe(0, 1LL << 20, [&](const cv::Range&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// Small images, and any image while the library is set to one thread, take one range on the
// calling thread.
TEST_F(RowStripes, OneRangeOnTheCallerWhenSmallOrSingleThreaded)
{
    const auto ranges = [](int count, long long pixels) {
        std::mutex mutex;
        std::vector<cv::Range> seen;
        std::set<std::thread::id> threads;
        forEachRowStripe(count, pixels, [&](const cv::Range& rows) {
            std::lock_guard lock(mutex);
            seen.push_back(rows);
            threads.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        return seen;
    };
    EXPECT_EQ(ranges(40, kx::media::minimumStripedPixels - 1), std::vector<cv::Range>{cv::Range(0, 40)});
    cv::setNumThreads(1);
    EXPECT_EQ(ranges(800, 1280LL * 800), std::vector<cv::Range>{cv::Range(0, 800)});
}

TEST_F(RowStripes, AFailingStripeFailsTheCall)
{
    try {
        forEachRowStripe(800, 1280LL * 800, [](const cv::Range& rows) {
            if (rows.start <= 400 && 400 < rows.end)
                throw std::runtime_error("row 400 is bad");
        });
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "row 400 is bad");
    }
}

struct ConversionCase {
    int sourceType;
    double low, high; // the source's values
    int depth;
    double scale, shift;
};

// Large images in stripes, small ones whole, a view of every other row, and with a shift
// the whole-image path: each equals the library's conversion of the same image.
TEST_F(RowStripes, ConversionsHaveTheLibrarysValues)
{
    const ConversionCase cases[] = {
        {CV_16UC1, 0, 65536, CV_32F, 1.0 / 65535, 0},  {CV_16UC1, 0, 65536, CV_32F, 1.0, 0},
        {CV_16UC1, 0, 65536, CV_32F, 0.001, 0},        {CV_16UC1, 0, 65536, CV_32S, 1.0, 0},
        {CV_16UC1, 0, 65536, CV_64F, 0.001, 0},        {CV_8UC1, 0, 256, CV_16U, 13500.0 / 255, 0},
        {CV_16UC1, 0, 65536, CV_8U, 255.0 / 65535, 0}, {CV_32FC3, -1, 2, CV_8U, 255.0, 0},
        {CV_8UC4, 0, 256, CV_32F, 1.0 / 255, 0},       {CV_16UC1, 0, 65536, CV_32F, 0.001, 0.5},
    };
    for (const ConversionCase& c : cases) {
        for (const cv::Size size : {cv::Size(1280, 800), cv::Size(7, 5)}) {
            SCOPED_TRACE(::testing::Message() << cv::typeToString(c.sourceType) << " to depth " << c.depth
                                              << " x " << c.scale << " + " << c.shift << ", " << size);
            const cv::Mat source = randomImage(size, c.sourceType, c.low, c.high);
            const cv::Mat everyOther = cv::Mat(source.rows / 2, source.cols, source.type(), source.data,
                                               source.step[0] * 2);
            for (const cv::Mat& input : {source, everyOther}) {
                cv::Mat expected;
                input.convertTo(expected, c.depth, c.scale, c.shift);
                cv::UMat converted;
                convertRows(input.getUMat(cv::ACCESS_READ), converted, c.depth, c.scale, c.shift);
                ASSERT_TRUE(identical(converted.getMat(cv::ACCESS_READ), expected));
            }
        }
    }
}

// A destination of the right size and type is written where it is, as the library does; one
// that shares the source's pixels gets its own, and the source is left as it was.
TEST_F(RowStripes, DestinationsAreKeptOrSeparatedFromTheSource)
{
    const cv::Mat source = randomImage({1280, 800}, CV_16UC1, 0, 65536);
    cv::Mat expected;
    source.convertTo(expected, CV_32F, 0.001);

    cv::UMat whole(900, 1280, CV_32FC1, cv::Scalar(-1));
    cv::UMat view = whole.rowRange(50, 850);
    convertRows(source.getUMat(cv::ACCESS_READ), view, CV_32F, 0.001);
    EXPECT_EQ(view.u, whole.u);
    const cv::Mat all = whole.getMat(cv::ACCESS_READ);
    EXPECT_TRUE(identical(all.rowRange(50, 850), expected));
    EXPECT_EQ(cv::countNonZero(all.rowRange(0, 50) != -1), 0) << "rows outside the view are untouched";

    cv::UMat shared = source.clone().getUMat(cv::ACCESS_RW);
    const cv::UMat original = shared;
    convertRows(original, shared, CV_16U, 0.5);
    EXPECT_NE(shared.u, original.u);
    EXPECT_TRUE(identical(original.getMat(cv::ACCESS_READ), source));
}

TEST_F(RowStripes, LookUpsHaveTheLibrarysValues)
{
    const cv::Mat source = randomImage({1280, 800}, CV_8UC1, 0, 256);
    for (const int depth : {CV_8U, CV_16U, CV_32S, CV_32F, CV_64F}) {
        SCOPED_TRACE(::testing::Message() << "table of depth " << depth);
        const cv::Mat table = randomImage({256, 1}, CV_MAKETYPE(depth, 1), 0, 200);
        cv::Mat expected;
        cv::LUT(source, table, expected);
        cv::UMat looked;
        lookUpRows(source.getUMat(cv::ACCESS_READ), table.getUMat(cv::ACCESS_READ), looked);
        ASSERT_TRUE(identical(looked.getMat(cv::ACCESS_READ), expected));
    }
}

} // namespace

// The pose network's output read into people: the layout of a detection, the score limit,
// the way back from the network input to colour pixels (the exact inverse of the fill-crop
// that made the input) and the outputs that are refused.
#include "tracking/PoseDecode.h"

#include "media/Transcoder.h"
#include "ml/Actions.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using kx::Sensor::decodePoses;

// A zero-filled tensor of 1 x detections x values. Only float 1 x 6 x 56 is accepted, and zero
// scores mean no detection is kept.
cv::Mat output(int detections = 6, int values = 56, int type = CV_32F)
{
    const int sizes[] = {1, detections, values};
    return cv::Mat(3, sizes, type, cv::Scalar::all(0));
}

float* detection(cv::Mat& out, int i)
{
    // Detection i starts i * 56 floats in, which holds only for the accepted 56-value layout.
    return out.ptr<float>() + static_cast<std::ptrdiff_t>(i) * 56;
}

TEST(PoseDecode, KeepsDetectionsScoringAtLeastAQuarter)
{
    struct Case {
        float score;
        bool kept;
    };
    // The limit includes 0.25 itself. The float just below it, NaN and negative scores are all
    // dropped.
    const Case cases[] = {{0.25f, true}, {std::nextafter(0.25f, 0.0f), false}, {0.0f, false},
                          {1.0f, true},  {NAN, false},                         {-1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        cv::Mat out = output();
        // Value 55 is the score. The other five detections stay at 0 and are dropped.
        detection(out, 3)[55] = c.score;
        const auto poses = decodePoses(out, {640, 400});
        ASSERT_EQ(poses.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(poses[0].score, c.score);
            EXPECT_EQ(poses[0].id, -1);
        }
    }
}

TEST(PoseDecode, ReadsKeypointsAsYXScoreAndTheBoxAsYMinXMinYMaxXMax)
{
    cv::Mat out = output();
    float* v = detection(out, 0);
    // 17 keypoints of (y, x, score) fill values 0 to 50, the box fills 51 to 54, and the score is
    // 55.
    for (int k = 0; k < 17; ++k) {
        v[3 * k] = 0.5f;                          // y
        v[3 * k + 1] = 0.25f;                     // x
        v[3 * k + 2] = static_cast<float>(k) / 20; // score
    }
    v[51] = 0.0f;  // ymin
    v[52] = 0.5f;  // xmin
    v[53] = 1.0f;  // ymax
    v[54] = 0.75f; // xmax
    v[55] = 0.9f;
    // 2048 x 1280 has the input's shape: the fill-crop cuts (1, 1, 2046, 1279).
    const auto poses = decodePoses(out, {2048, 1280});
    ASSERT_EQ(poses.size(), 1u);
    const auto& pose = poses[0];
    for (std::size_t k = 0; k < 17; ++k) {
        EXPECT_FLOAT_EQ(pose.keypoints[k].first, 1.0f + 0.25f * 2046.0f) << k;
        EXPECT_FLOAT_EQ(pose.keypoints[k].second, 1.0f + 0.5f * 1279.0f) << k;
        EXPECT_FLOAT_EQ(pose.keypointsNormalized[k].first, (1.0f + 0.25f * 2046.0f) / 2048.0f) << k;
        EXPECT_FLOAT_EQ(pose.keypointsNormalized[k].second, (1.0f + 0.5f * 1279.0f) / 1280.0f) << k;
        EXPECT_FLOAT_EQ(pose.keypointScore[k], static_cast<float>(k) / 20) << k;
    }
    EXPECT_FLOAT_EQ(pose.box[0], 1.0f + 0.5f * 2046.0f);
    EXPECT_FLOAT_EQ(pose.box[1], 1.0f);
    EXPECT_FLOAT_EQ(pose.box[2], 1.0f + 0.75f * 2046.0f);
    // ymax of 1.0 gives 1 + 1279 = 1280, the crop's bottom edge.
    EXPECT_FLOAT_EQ(pose.box[3], 1280.0f);
}

// A 16:9 image loses its sides to the fill-crop: (97, 1, 1726, 1079) of 1920 x 1080.
TEST(PoseDecode, MapsTheInputCornersOfAWideImageOntoTheCutRegion)
{
    cv::Mat out = output();
    float* v = detection(out, 5);
    v[0] = 0.0f;
    v[1] = 0.0f;
    v[3] = 1.0f;
    v[4] = 1.0f;
    v[55] = 0.5f;
    // Input corner (0, 0) must land at (97, 1) and corner (1, 1) at (1823, 1080), the ends of the
    // cut region.
    const auto poses = decodePoses(out, {1920, 1080});
    ASSERT_EQ(poses.size(), 1u);
    EXPECT_FLOAT_EQ(poses[0].keypoints[0].first, 97.0f);
    EXPECT_FLOAT_EQ(poses[0].keypoints[0].second, 1.0f);
    EXPECT_FLOAT_EQ(poses[0].keypoints[1].first, 97.0f + 1726.0f);
    EXPECT_FLOAT_EQ(poses[0].keypoints[1].second, 1080.0f);
}

// What the network sees at an input pixel is what the colour image holds where the decode
// puts that pixel: the pre-processing and the way back are inverses of each other.
TEST(PoseDecode, PlacesAnInputPixelWhereThePreprocessingTookIt)
{
    // The same steps that make the network input: crop to shape, resize to 256 x 160, and store as
    // int32 NCHW.
    const std::vector<kx::ActionToken> program{"rgb", "centercrop", "resize", std::int64_t{256},
                                               std::int64_t{160}, "int32", "nchw"};
    const kx::ActionList actions = kx::parseActions(program);
    const kx::media::Transcoder software;
    struct Spot {
        int column;
        int row;
    };
    for (const cv::Size size : {cv::Size(1920, 1080), cv::Size(1280, 800), cv::Size(640, 480)}) {
        for (const Spot spot : {Spot{0, 0}, Spot{128, 80}, Spot{255, 159}, Spot{37, 121}}) {
            SCOPED_TRACE(testing::Message() << size << " at " << spot.column << "," << spot.row);
            cv::Mat out = output();
            float* v = detection(out, 0);
            // The centre of input pixel (row, column), normalised. For example, spot (128, 80)
            // gives x = 128.5 / 256 and y = 80.5 / 160.
            v[0] = (static_cast<float>(spot.row) + 0.5f) / 160.0f;
            v[1] = (static_cast<float>(spot.column) + 0.5f) / 256.0f;
            v[55] = 1.0f;
            const auto poses = decodePoses(out, {size.width, size.height});
            ASSERT_EQ(poses.size(), 1u);
            // The decode's position is continuous (pixel edges at integers): mark the pixels
            // round it, which are all that bilinear sampling at that point reads.
            const auto [x, y] = poses[0].keypoints[0];
            cv::Mat image(size, CV_8UC3, cv::Scalar::all(0));
            // The two columns and two rows whose pixel centres straddle the decoded point. At the
            // image edges the block is clipped by the intersection below.
            const int x0 = static_cast<int>(std::floor(x - 0.5f));
            const int y0 = static_cast<int>(std::floor(y - 0.5f));
            const cv::Rect marked = cv::Rect(x0, y0, 2, 2) & cv::Rect(cv::Point(), size);
            image(marked).setTo(cv::Scalar::all(200));
            cv::UMatmeta frame(size, CV_8UC3, cv::Scalar::all(0));
            image.copyTo(frame.image);
            frame.format = kx::media::fourcc::rgb;
            frame.frameType = kx::media::FrameType::color;
            // The clone keeps the pixels after the UMat mapping is released.
            const cv::Mat input = kx::applyActions(actions, frame, software).image.getMat(cv::ACCESS_READ).clone();
            ASSERT_EQ(input.dims, 4);
            const auto at = [&](int row, int column) {
                const int index[] = {0, 0, row, column};
                // In NCHW, index {0, 0, row, column} reads channel 0 of the only batch.
                return input.at<std::int32_t>(index);
            };
            // Reading 200 means the preprocessing sampled only the marked pixels at this input
            // pixel.
            EXPECT_EQ(at(spot.row, spot.column), 200);
            // Its neighbours two pixels away sample elsewhere.
            if (spot.column >= 2) {
                // Two columns away, the sample cannot reach the 2 x 2 block, while one column away
                // still might.
                EXPECT_EQ(at(spot.row, spot.column - 2), 0);
            }
            if (spot.column + 2 < 256) {
                EXPECT_EQ(at(spot.row, spot.column + 2), 0);
            }
        }
    }
}

TEST(PoseDecode, RefusesAnyOutputButFloat1x6x56)
{
    const int flatSizes[] = {6, 56};
    struct Case {
        const char* what;
        cv::Mat out;
    };
    // These cases cover rank, value count, detection count, element type, emptiness and channel
    // count.
    const Case cases[] = {
        {"two dimensions", cv::Mat(2, flatSizes, CV_32F, cv::Scalar::all(0))},
        {"55 values", output(6, 55)},
        {"five detections", output(5, 56)},
        {"int32", output(6, 56, CV_32S)},
        {"double", output(6, 56, CV_64F)},
        {"nothing", cv::Mat()},
        {"two channels", output(6, 56, CV_32FC2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kx::test::expectError<std::runtime_error>([&] { decodePoses(c.out, {640, 400}); },
                                                  "Body tracking model output is not float 1x6x56");
    }
    const int batchOfTwo[] = {2, 6, 56};
    // A batch of two is refused as well, even though each detection has the right layout.
    kx::test::expectError<std::runtime_error>(
        [&] { decodePoses(cv::Mat(3, batchOfTwo, CV_32F, cv::Scalar::all(0)), {640, 400}); },
        "Body tracking model output is not float 1x6x56");
    // A colour image of size zero gets a message of its own.
    kx::test::expectError<std::runtime_error>([&] { decodePoses(output(), {0, 0}); },
                                              "Body tracking requires a color image");
}

} // namespace

// A user model whose run fails on some pictures only, in the pipeline over the real inference
// layer: a picture it fails on costs that result only. The set goes out with depth and
// colour and without the model's outputs, the failure is said once with the runtime's words,
// and results come again with pictures it takes.
#include "pipeline/PipelineFixture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace Colormap = kx::test::Colormap;
using kx::test::keyOf;
using kx::test::OutputSet;
using kx::test::takeWithin;
using FrameType = kx::media::FrameType;

// Depth, and a colour picture grey at `luma` (its chroma neutral), of one size.
kx::Sensor::DeviceFrameSet greySet(std::int64_t key, std::uint8_t luma)
{
    kx::Sensor::DeviceFrameSet set = kx::test::depthAndInfrared(key, {16, 8});
    cv::Mat nv12(12, 16, CV_8UC1, cv::Scalar(128));
    nv12.rowRange(0, 8).setTo(luma);
    set.add(kx::test::nv12Frame(nv12, key));
    return set;
}

// The model picks the entry of its table of 128 at the patch's brightest value: a dark
// picture gives that value, a bright one (128 or more) fails in its Gather.
class ModelFailure : public kx::test::PipelineTest {
protected:
    static constexpr std::uint8_t dark = 40;
    static constexpr std::uint8_t bright = 200;
    // The dark picture's value in RGB: NV12 luma is of video range, (40 - 16) * 255 / 219.
    static constexpr float darkValue = 28;

    ModelFailure()
    {
        outputs(true, Colormap::rgb, false, 0);
        owner.settings.inference.model = std::string(KX_TEST_MODELS) + "/gather_by_brightness.onnx";
        owner.settings.inference.compute = "cpu";
        owner.settings.inference.input = {"color", "rgb", "resize", std::int64_t{4}, std::int64_t{3}, "float32",
                                          "nchw"};
    }

    // Pushes sets of the luma until one of them comes out (sets pushed before may come
    // first, and admission drops a set while they are owed); that set.
    OutputSet next(std::uint8_t luma)
    {
        const std::int64_t first = keyOf(sets_ + 1);
        const auto until = std::chrono::steady_clock::now() + kx::test::deadline;
        while (std::chrono::steady_clock::now() < until) {
            pipeline->push(greySet(keyOf(++sets_), luma));
            const OutputSet set = takeWithin(*pipeline);
            if (set.flags != FrameType::none && set.depth.sequence.count() >= first)
                return set;
        }
        ADD_FAILURE() << "no set came";
        return {};
    }
    std::vector<std::string> notices()
    {
        std::vector<std::string> texts = pipeline->takeModelNotices();
        said_.insert(said_.end(), texts.begin(), texts.end());
        return texts;
    }

    int sets_ = 0;
    std::vector<std::string> said_;
};

TEST_F(ModelFailure, APictureTheModelFailsOnCostsThatResultOnly)
{
    build();
    EXPECT_TRUE(notices().empty());

    // Depth, colour and the model's output: the picked entry, the picture's brightness.
    const auto expectResult = [&](const OutputSet& set) {
        EXPECT_EQ(set.flags, FrameType::depth | FrameType::color | FrameType::inference_tensor);
        ASSERT_EQ(set.named.size(), 1u);
        EXPECT_EQ(set.named[0].first, "picked");
        EXPECT_NEAR(kx::test::pixels(set.named[0].second).at<float>(0), darkValue, 1.0);
        EXPECT_TRUE(set.document);
    };
    expectResult(next(dark));
    EXPECT_TRUE(notices().empty());

    // Bright pictures: each set still goes out, with depth and colour and without the
    // model's outputs; the failure is said once, in the runtime's words.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const OutputSet set = next(bright);
        EXPECT_EQ(set.flags, FrameType::depth | FrameType::color | FrameType::inference_tensor);
        EXPECT_FALSE(set.depth.image.empty());
        EXPECT_FALSE(set.color.image.empty());
        EXPECT_TRUE(set.named.empty());
        EXPECT_FALSE(set.document);
        notices();
    }
    ASSERT_EQ(said_.size(), 1u);
    EXPECT_TRUE(said_[0].starts_with("Model gather_by_brightness.onnx failed on a colour picture; the sets it fails "
                                     "on go out without its outputs: "))
        << said_[0];
    EXPECT_NE(said_[0].find("Gather"), std::string::npos) << said_[0];

    // Results come again with pictures the model takes, and nothing more is said.
    expectResult(next(dark));
    expectResult(next(dark));
    EXPECT_TRUE(notices().empty());
    EXPECT_FALSE(pipeline->dead());
    EXPECT_TRUE(log.posts().empty());
}

// Bright and dark pictures pushed as fast as the pipeline admits them, so that runs fail on
// several workers at once: the pipeline never ends, the failure is said once, and every set
// that comes out is whole, with the model's output for a dark picture only.
TEST_F(ModelFailure, FailuresOnSeveralWorkersAtOnceAreSaidOnce)
{
    build();
    for (int i = 0; i < 200; ++i) {
        const std::uint8_t luma = i % 3 == 0 ? dark : bright;
        pipeline->push(greySet(keyOf(++sets_), luma));
        const OutputSet set = pipeline->take();
        if (set.flags == FrameType::none)
            continue;
        EXPECT_EQ(set.flags, FrameType::depth | FrameType::color | FrameType::inference_tensor);
        EXPECT_EQ(set.named.size(), set.document ? 1u : 0u);
        notices();
    }
    // One more of each, waited for.
    EXPECT_EQ(next(bright).named.size(), 0u);
    EXPECT_EQ(next(dark).named.size(), 1u);
    notices();
    EXPECT_EQ(said_.size(), 1u);
    EXPECT_FALSE(pipeline->dead());
    EXPECT_TRUE(log.posts().empty());
}

} // namespace

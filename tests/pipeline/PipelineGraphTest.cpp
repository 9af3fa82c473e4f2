// What the settings at construction make of the pipeline: the edges and so the results a
// complete set holds, the decoder, the inference and body-tracking set-ups and their
// refusals, the pairing checks of alignment, and the settings read again while it runs.
#include "pipeline/FakeInference.h"
#include "pipeline/PipelineFixture.h"

#include "media/IntelMediaDecoder.h"
#include "media/TensorDocument.h"

#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Colormap = kx::test::Colormap;
using kx::test::errorOf;
using kx::test::keyOf;
using kx::test::OutputSet;
using kx::test::takeWithin;
using kx::test::TestPipeline;
using FrameType = kx::media::FrameType;

// Depth, colour (NV12) and infrared of one size: what the camera sends with all three on.
kx::Sensor::DeviceFrameSet fullSet(std::int64_t key)
{
    kx::Sensor::DeviceFrameSet set = kx::test::depthAndInfrared(key, {16, 8});
    set.add(kx::test::nv12Frame(cv::Mat(12, 16, CV_8UC1, cv::Scalar(128)), key));
    return set;
}

class Graph : public kx::test::PipelineTest {};

struct OutputsCase {
    bool depth;
    std::int32_t colormap;
    bool ir;
    std::int32_t pointcloud;
    std::int32_t flags; // of the complete set
};

// Each output switched on connects its stage and adds its result to what a complete set
// holds; the assembly's initial depth never leaves the pipeline.
TEST_F(Graph, OutputsChooseTheStagesAndWhatCompletesASet)
{
    const OutputsCase cases[] = {
        {true, Colormap::rgb, false, 0, 0x3},
        {true, Colormap::off, false, 0, 0x1},
        {false, Colormap::off, true, 1, 0x14},
        {true, Colormap::rgba, true, 2, 0x17},
    };
    for (const OutputsCase& c : cases) {
        SCOPED_TRACE(fmt::format("flags {:#x}", c.flags));
        outputs(c.depth, c.colormap, c.ir, c.pointcloud);
        owner.outputTypes[1] = c.colormap == Colormap::rgb ? CV_8UC3 : CV_8UC4;
        build().push(fullSet(keyOf(1)));
        const OutputSet set = takeWithin(*pipeline);
        EXPECT_EQ(set.flags.value(), c.flags);
        EXPECT_EQ(!set.depth.image.empty(), c.depth);
        EXPECT_EQ(!set.color.image.empty(), c.colormap != Colormap::off);
        EXPECT_EQ(!set.ir.image.empty(), c.ir);
        EXPECT_EQ(!set.pointcloud.image.empty(), c.pointcloud != 0);
        EXPECT_TRUE(set.initial_depth.image.empty());
        EXPECT_TRUE(set.named.empty());
        EXPECT_FALSE(set.payload);
        pipeline.reset();
    }
    EXPECT_TRUE(log.posts().empty());
}

// What making the hardware decoder gives on this machine: nothing where the media runtime
// opens, else the decoder's own error.
std::string decoderConstruction()
{
    return errorOf([] { kx::media::IntelMediaDecoder decoder; });
}

// Only "intelmedia", exactly, asks for the hardware decoder; where it cannot be made, the
// pipeline is not built, with the decoder's own error. (CTest also runs this case where the
// runtime is hidden, "pipeline_test.without_media_runtime.", so that the difference shows.)
TEST_F(Graph, OnlyIntelmediaAsksForTheDecoder)
{
    outputs(true, Colormap::off, false, 0);
    const std::pair<const char*, std::string> cases[] = {
        {"intelmedia", decoderConstruction()},
        {"auto", ""},
        {"intelmedi", ""},
        {"intelmediaa", ""},
        {"IntelMedia", ""},
        {"", ""},
    };
    for (const auto& [transcoder, error] : cases) {
        SCOPED_TRACE(transcoder);
        owner.settings.pipeline.transcoder = transcoder;
        EXPECT_EQ(errorOf([&] { build(); }), error);
        pipeline.reset();
    }
}

// Settings the stages read on every set change only when the owner says so: the depth
// scale and output type, @undistort and @onlyplayers.
TEST_F(Graph, SettingsChangedWhileRunningApplyAfterARefresh)
{
    outputs(true, Colormap::off, false, 0);
    build().push(fullSet(keyOf(1)));
    EXPECT_EQ(takeWithin(*pipeline).depth.image.type(), CV_32SC1);

    owner.outputTypes[0] = CV_32FC1;
    owner.mmToUnits = 1.0f;
    pipeline->push(fullSet(keyOf(2)));
    EXPECT_EQ(takeWithin(*pipeline).depth.image.type(), CV_32SC1);

    pipeline->refreshSettings();
    pipeline->push(fullSet(keyOf(3)));
    const OutputSet set = takeWithin(*pipeline);
    ASSERT_EQ(set.depth.image.type(), CV_32FC1);
    EXPECT_EQ(kx::test::pixels(set.depth).at<float>(0, 0), 1000.0f);
}

// The user model's inference is set up only when the runtime is there and @mlmodel is set,
// and refuses what it cannot run, in this order.
class Inference : public Graph {
protected:
    Inference()
    {
        outputs(false, Colormap::rgb, false, 0);
        owner.outputTypes[1] = CV_8UC3;
        owner.settings.inference.model = "model.onnx";
        owner.settings.inference.compute = "cpu";
        owner.settings.inference.device = "first";
        owner.settings.inference.input = {"color", std::int64_t{2}, std::int64_t{3}};
        owner.settings.inference.engine = engine;
    }
    ~Inference() override { kx::hasMachineLearningRuntime = runtime; }

    std::shared_ptr<kx::test::FakeInferenceEngine> engine = std::make_shared<kx::test::FakeInferenceEngine>();
    const bool runtime = kx::hasMachineLearningRuntime;
};

TEST_F(Inference, RefusesWhatItCannotRun)
{
    struct Case {
        const char* name;
        std::function<void(kx::test::TestOwner&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"no colour", [](auto& o) { o.settings.driver.colormap = Colormap::off; }, "Inference requires @colormap"},
        {"no colour and no input",
         [](auto& o) {
             o.settings.driver.colormap = Colormap::off;
             o.settings.inference.input.clear();
         },
         "Inference requires @colormap"},
        {"no input", [](auto& o) { o.settings.inference.input.clear(); },
         "Invalid @mlinput: it is empty; @mlinput takes the input's name, then the steps that make it from the "
         "colour picture, e.g. color rgb resize 256 160 float32 nchw"},
        {"another input", [](auto& o) { o.settings.inference.input = {"depth", "rgb"}; },
         "Invalid @mlinput: it begins with depth, not color: the input is the colour picture; e.g. color rgb "
         "resize 256 160 float32 nchw"},
        {"a number for the input", [](auto& o) { o.settings.inference.input = {std::int64_t{1}}; },
         "Invalid @mlinput: it begins with 1, not color: the input is the colour picture; e.g. color rgb resize "
         "256 160 float32 nchw"},
        {"another case", [](auto& o) { o.settings.inference.input = {"Color"}; },
         "Invalid @mlinput: it begins with Color, not color: the input is the colour picture; e.g. color rgb "
         "resize 256 160 float32 nchw"},
        {"a bad program", [](auto& o) { o.settings.inference.input.push_back("spin"); }, "Invalid action"},
        {"no model file", [](auto& o) { o.settings.inference.model = "missing.onnx"; },
         "Load model from missing.onnx failed: File doesn't exist"},
        {"no inference layer", [](auto& o) { o.settings.inference.engine.reset(); },
         "Inference is not available in this build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kx::test::TestOwner fresh;
        fresh.settings.driver.colormap = Colormap::rgb;
        fresh.settings.inference.model = owner.settings.inference.model;
        fresh.settings.inference.input = owner.settings.inference.input;
        fresh.settings.inference.engine = engine;
        c.change(fresh);
        kx::test::RecordingLog freshLog;
        EXPECT_EQ(errorOf([&] { TestPipeline made(fresh, freshLog); }), c.error);
    }
}

TEST_F(Inference, NothingIsSetUpWithoutTheRuntime)
{
    kx::hasMachineLearningRuntime = false;
    owner.settings.driver.colormap = Colormap::off;
    owner.settings.driver.depthmap = 1;
    build().push(fullSet(keyOf(1)));
    EXPECT_EQ(takeWithin(*pipeline).flags, FrameType::depth);
    EXPECT_TRUE(engine->sessions.empty());
}

// The program after the input's name prepares the colour image; the model's tensors, under
// its output names, complete the same set as the colour image. A relative model path lies
// beside the external.
TEST_F(Inference, TensorsCompleteTheColourSet)
{
    build().push(fullSet(keyOf(4)));
    const OutputSet set = takeWithin(*pipeline);
    ASSERT_EQ(set.flags.value(), 0x2 | 0x200);
    ASSERT_EQ(set.named.size(), 2u);
    EXPECT_EQ(set.named[0].first, "mean");
    EXPECT_EQ(set.named[1].first, "size");
    // The program runs on the colour image as the camera sent it, NV12 of 128 everywhere,
    // and adds 2, then 3.
    EXPECT_NEAR(kx::test::pixels(set.named[0].second).at<float>(0, 0), 133.0, 0.01);
    const cv::Mat size = kx::test::pixels(set.named[1].second);
    EXPECT_EQ(size.at<int>(0, 0), 16);
    EXPECT_EQ(size.at<int>(0, 1), 12);
    for (const auto& [name, tensor] : set.named) {
        EXPECT_EQ(tensor.sequence.count(), keyOf(4)) << name;
        EXPECT_EQ(tensor.time, set.color.time) << name;
    }
    // Their set document, written by the worker that ran the model, comes with them.
    ASSERT_TRUE(set.document);
    EXPECT_EQ(*set.document, kx::media::tensorSetText(set.named));

    ASSERT_EQ(engine->programs.size(), 1u);
    EXPECT_EQ(engine->programs[0], (std::vector<kx::ActionToken>{std::int64_t{2}, std::int64_t{3}}));
    ASSERT_EQ(engine->sessions.size(), 1u);
    EXPECT_EQ(engine->sessions[0].model, std::filesystem::path(kx::getMainDllDirectory()) / "model.onnx");
    EXPECT_EQ(engine->sessions[0].provider, "cpu");
    EXPECT_EQ(engine->sessions[0].device, "first");
}

TEST_F(Inference, AnInputNameAloneIsAnEmptyProgram)
{
    owner.settings.inference.input = {"color"};
    owner.settings.inference.model = std::filesystem::absolute("models/model.onnx");
    build().push(fullSet(keyOf(5)));
    const OutputSet set = takeWithin(*pipeline);
    ASSERT_EQ(set.named.size(), 2u);
    EXPECT_NEAR(kx::test::pixels(set.named[0].second).at<float>(0, 0), 128.0, 0.01);
    ASSERT_EQ(engine->programs.size(), 1u);
    EXPECT_TRUE(engine->programs[0].empty());
    EXPECT_EQ(engine->sessions[0].model, owner.settings.inference.model);
}

// With @skeleton or @playermap the sets go through the body-tracking model: the tracking,
// metadata and skeletons stages instead of the conversion.
class BodyTracking : public Graph {
protected:
    BodyTracking()
    {
        owner.settings.driver.skeleton = 1;
        owner.oak.bodyModel = model;
    }
    std::shared_ptr<kx::test::FakeBodyTracking> model = std::make_shared<kx::test::FakeBodyTracking>();
};

TEST_F(BodyTracking, NeedsTheModel)
{
    for (const bool skeleton : {true, false}) {
        SCOPED_TRACE(skeleton ? "skeleton" : "player map");
        kx::test::TestOwner fresh;
        fresh.settings.driver.skeleton = skeleton ? 1 : 0;
        fresh.settings.driver.playermap = skeleton ? 0 : 1;
        kx::test::RecordingLog freshLog;
        EXPECT_EQ(errorOf([&] { TestPipeline made(fresh, freshLog); }),
                  "Body tracking is not available in this build");
    }
}

// The skeletons complete the set with the images; the model sees the sets without a decoder.
TEST_F(BodyTracking, SkeletonsCompleteTheSetWithTheImages)
{
    outputs(true, Colormap::rgb, false, 0);
    owner.outputTypes[1] = CV_8UC3;
    build().push(fullSet(keyOf(6)));
    const OutputSet set = takeWithin(*pipeline);
    ASSERT_EQ(set.flags.value(), 0x1 | 0x2 | 0x20);
    ASSERT_TRUE(set.payload);
    EXPECT_EQ(set.payload->sequence, keyOf(6));
    ASSERT_EQ(set.payload->skeletons.size(), 1u);
    EXPECT_EQ(set.payload->skeletons.at(7).joints[kx::Sensor::waistJoint].z, 1000.0f);
    EXPECT_EQ(set.depth.sequence.count(), keyOf(6));
    EXPECT_EQ(model->seenDecoders(), std::vector<kx::media::Decoder*>{nullptr});
}

// Skeletons alone: no image leaves the model's stage.
TEST_F(BodyTracking, SkeletonsAlone)
{
    build().push(fullSet(keyOf(7)));
    const OutputSet set = takeWithin(*pipeline);
    ASSERT_EQ(set.flags, FrameType::body);
    EXPECT_TRUE(set.depth.image.empty());
    ASSERT_TRUE(set.payload);
    EXPECT_EQ(set.payload->sequence, keyOf(7));
}

// A set the model does not queue, or loses, gives back all it owed: later sets are admitted.
TEST_F(BodyTracking, SetsTheModelDropsOweNothing)
{
    outputs(true, Colormap::off, false, 0);
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "not queued" : "lost");
        model->queues = !refuse;
        model->popsEmpty = !refuse;
        build();
        // Far more sets than may be owed at once (two results each, six at most).
        for (int n = 1; n <= 12; ++n)
            pipeline->push(fullSet(keyOf(n)));
        model->queues = true;
        model->popsEmpty = false;
        // Admission is decided before the dropped sets' stages give their results back:
        // the next sets are admitted once they have.
        OutputSet set;
        const auto until = std::chrono::steady_clock::now() + kx::test::deadline;
        for (int n = 13; set.flags == FrameType::none && std::chrono::steady_clock::now() < until; ++n) {
            pipeline->push(fullSet(keyOf(n)));
            set = pipeline->take();
            if (set.flags == FrameType::none)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(set.flags.value(), 0x1 | 0x20);
        pipeline.reset();
    }
}

// The pairing checks of alignment: aligned to colour, depth must be 16-bit depth, and a set
// without depth has nothing to check; colour cannot be aligned to depth. A camera's depth
// frame of another type is malformed and never gets that far: its set is given up.
class Alignment : public Graph {};

TEST_F(Alignment, RefusesOnlyWhatItCannotPair)
{
    const cv::Mat grey(8, 16, CV_8UC1, cv::Scalar(90));
    const cv::Mat nv12(12, 16, CV_8UC1, cv::Scalar(128));
    struct Case {
        const char* name;
        kx::Sensor::AlignData align;
        bool depthOut;
        std::int32_t colormap;
        bool irOut;
        std::vector<std::shared_ptr<dai::ImgFrame>> frames;
        std::string post;    // empty: the set is delivered, or given up with a warning
        std::string warning; // the set is given up
    };
    const std::string grey8 = "Malformed depth frame: device image of type GRAY8 is not RAW16 depth";
    const std::int64_t key = keyOf(9);
    using kx::Sensor::AlignData;
    const Case cases[] = {
        {"colour alone to colour", AlignData::color, false, Colormap::rgb, false,
         {kx::test::nv12Frame(nv12, key)}, "", ""},
        {"infrared without depth to colour", AlignData::color, false, Colormap::off, true,
         {kx::test::infraredFrame(grey, key)}, "", ""},
        {"depth and infrared to colour", AlignData::color, true, Colormap::off, true,
         {kx::test::depthFrame(cv::Mat(8, 16, CV_16UC1, cv::Scalar(500)), key), kx::test::infraredFrame(grey, key)},
         "", ""},
        {"8-bit depth to colour", AlignData::color, true, Colormap::off, false,
         {kx::test::deviceFrame(grey, dai::ImgFrame::Type::GRAY8, FrameType::depth, key)}, "", grey8},
        {"infrared with 8-bit depth to colour", AlignData::colorcpu, false, Colormap::off, true,
         {kx::test::deviceFrame(grey, dai::ImgFrame::Type::GRAY8, FrameType::depth, key),
          kx::test::infraredFrame(grey, key)},
         "", grey8},
        {"colour to depth", AlignData::depth, false, Colormap::rgb, false, {kx::test::nv12Frame(nv12, key)},
         "Exception: Invalid or unsupported align", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kx::test::TestOwner fresh;
        fresh.settings.driver.align = static_cast<std::int32_t>(c.align);
        fresh.settings.driver.depthmap = c.depthOut ? 1 : 0;
        fresh.settings.driver.colormap = c.colormap;
        fresh.settings.driver.irmap = c.irOut ? 1 : 0;
        kx::test::RecordingLog freshLog;
        TestPipeline running(fresh, freshLog);
        kx::Sensor::DeviceFrameSet set;
        for (const auto& frame : c.frames)
            set.add(frame);
        // A stage that fails may do so before the push returns, which then says so.
        const std::string pushed = errorOf([&] { running.push(set); });
        EXPECT_TRUE(pushed.empty() || (!c.post.empty() && pushed == "Internal error pipeline dead")) << pushed;
        if (!c.warning.empty()) {
            EXPECT_EQ(running.setsGivenUp(), 1u) << "found on the pushing thread";
            EXPECT_EQ(running.takeMalformedFrameWarnings(), std::vector<std::string>{c.warning});
            EXPECT_FALSE(running.dead());
            EXPECT_TRUE(freshLog.posts().empty());
        } else if (c.post.empty()) {
            EXPECT_NE(takeWithin(running).flags, FrameType::none);
            EXPECT_TRUE(freshLog.posts().empty());
        } else {
            ASSERT_TRUE(freshLog.waitForPosts(1));
            EXPECT_EQ(freshLog.posts(), std::vector<std::string>{c.post});
        }
    }
}

// The stage's own check, for depth that reaches it in another format than 16-bit depth.
TEST_F(Alignment, DepthOtherThanZ16IsNotPairedWithColour)
{
    cv::UMatmeta depth(cv::Size(16, 8), CV_8UC1, cv::Scalar(90), cv::USAGE_DEFAULT);
    depth.format = kx::media::fourcc::grey;
    depth.frameType = FrameType::depth;
    cv::UMatmeta ir = depth;
    ir.frameType = FrameType::ir;
    for (const auto align : {kx::Sensor::AlignData::color, kx::Sensor::AlignData::colorcpu})
        EXPECT_EQ(errorOf([&] { kx::Sensor::alignToColor(depth, ir, align); }),
                  "Align to color requires Z16 depth data");
    EXPECT_EQ(errorOf([&] { kx::Sensor::alignToColor(depth, ir, kx::Sensor::AlignData::off); }), "");
}

} // namespace

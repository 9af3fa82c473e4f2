// The body-tracking model on a stand-in of its network: the settings it refuses (in order,
// with their texts), the people it finds and queues with their documents, the outputs it
// refuses to read, and the skeletons it makes.
#include "tracking/MoveNet.h"

#include "media/Transcoder.h"
#include "support/ErrorText.h"
#include "support/TempFolder.h"
#include "tests/tracking/PoseFrames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using kx::Sensor::Model::MoveNet;
using kx::Sensor::Oak;
using kx::test::poseModel;
using kx::test::poseSet;
using kx::test::standing;

// The one file name accepted: the match is on the name alone, in this letter case, in any folder.
const std::string modelName = "movenet_multipose_lightning_1_int32_op15_H160_W256.onnx";

// What the model reads: the driver's outputs and body tracking's own settings.
struct Settings {
    // Both members are handed to the model by address in make, so a test edits them before calling
    // make to change what the next model sees.
    kx::Sensor::DriverSettings driver;
    kx::Sensor::TrackingSettings tracking;
};

// Settings body tracking starts with: depth and colour aligned to colour, the pose model on
// the CPU.
void makeReady(Settings& s)
{
    // 1 asks for joints without orientation; 2 is the orientation form refused below.
    s.driver.skeleton = 1;
    s.driver.colormap = 1;
    s.driver.depthmap = 1;
    // 2 is the colour alignment accepted; 1 (aligned to depth) and 3 (colour on the processor) are
    // refused below.
    s.driver.align = 2;
    s.tracking.compute = "cpu";
    s.tracking.model = poseModel();
}

class Model : public testing::Test {
protected:
    Model()
    {
        // Row by row, with the principal point in the third column; the nose check in the last
        // test depends on these numbers.
        makeReady(settings);
        // fx = fy = 1000 at the centre of 2048 x 1280.
        calibration.color.intrinsics << 1000.0f, 0.0f, 1024.0f, 0.0f, 1000.0f, 640.0f, 0.0f, 0.0f, 1.0f;
    }

    std::unique_ptr<MoveNet<Oak>> make()
    {
        return std::make_unique<MoveNet<Oak>>(&settings.driver, &settings.tracking, calibration);
    }

    // The conversions of a pipeline without a hardware decoder.
    const kx::media::Transcoder software;

    kx::test::TempFolder temp_;
    // Declared after temp_, so the folder exists before the variable points at it and is removed
    // only after the variable is restored, members being destroyed in reverse order.
    kx::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", temp_.path().string()};
    Settings settings;
    kx::Sensor::Calibration calibration;
};

TEST_F(Model, RefusesSettingsItCannotServeInOrder)
{
    const std::string orientation = "skeleton joint orientation feature not yet implemented";
    const std::string playermap = "playermap feature not yet implemented";
    const std::string model = "Body tracking requires model: " + modelName;
    struct Case {
        const char* what;
        std::function<void(Settings&)> change;
        std::string error;
    };
    // Every refusable setting is wrong at once, so whichever error comes out shows which check
    // runs first.
    const auto everythingWrong = [](Settings& s) {
        s.driver.playermap = 1;
        s.tracking.onlyPlayers = 1;
        s.driver.colormap = 0;
        s.driver.depthmap = 0;
        s.driver.align = 0;
        s.tracking.model = "other.onnx";
    };
    // The cases follow the order of the checks: orientation, player map, colour, depth, alignment,
    // then model name; each case leaves later faults in place to prove the earlier check wins.
    const std::vector<Case> cases{
        {"joints with orientation before anything else",
         [&](Settings& s) {
             everythingWrong(s);
             s.driver.skeleton = 2;
         },
         orientation},
        {"the player map",
         [&](Settings& s) {
             everythingWrong(s);
             s.tracking.onlyPlayers = 0;
         },
         playermap},
        {"only players with skeletons", [](Settings& s) { s.tracking.onlyPlayers = 1; }, playermap},
        {"no colour",
         [](Settings& s) {
             s.driver.colormap = 0;
             s.driver.depthmap = 0;
             s.driver.align = 1;
             s.tracking.model = "x.onnx";
         },
         "Body tracking requires @colormap output"},
        {"no depth",
         [](Settings& s) {
             s.driver.depthmap = 0;
             s.driver.align = 0;
         },
         "Body tracking requires `@depthmap 1` during beta"},
        {"aligned to depth",
         [](Settings& s) {
             s.driver.align = 1;
             s.tracking.model = "x.onnx";
         },
         "Body tracking requires `@align color` during beta"},
        {"aligned to colour on the processor", [](Settings& s) { s.driver.align = 3; },
         "Body tracking requires `@align color` during beta"},
        {"another model", [](Settings& s) { s.tracking.model = "/models/other.onnx"; }, model},
        {"the name in other letter case",
         [](Settings& s) { s.tracking.model = "/models/MoveNet_multipose_lightning_1_int32_op15_H160_W256.onnx"; },
         model},
        {"a file inside a folder of that name",
         [](Settings& s) { s.tracking.model = poseModel() / "inner.onnx"; },
         model},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from ready settings of its own, not the fixture's, so no change carries
        // into the next case.
        Settings s;
        makeReady(s);
        c.change(s);
        // Construction alone must throw; no frame is inferred.
        kx::test::expectError<std::runtime_error>([&] { MoveNet<Oak>(&s.driver, &s.tracking, calibration); }, c.error);
    }
}

TEST_F(Model, TakesTheRightNameInAnyFolder)
{
    // A file of the right name in another folder passes construction, which checks the name and
    // not the network's shape.
    settings.tracking.model = poseModel("wrong_shape");
    EXPECT_NO_THROW(make());
    // A relative name lies beside the external; there is no such file there.
    settings.tracking.model = modelName;
    EXPECT_ANY_THROW(make());
    // The right name in a folder without the file still throws.
    settings.tracking.model = temp_.path() / modelName;
    EXPECT_ANY_THROW(make());
}

TEST_F(Model, QueuesEachSetWithThePeopleFoundInIt)
{
    auto model = make();
    // Three detections: one too weak, two people; the stronger is tracked first.
    ASSERT_TRUE(model->infer(software, poseSet({standing(0.5f, 0.3f, 0.5f), standing(0.2f, 0.5f, 0.5f),
                                               standing(0.9f, 0.7f, 0.5f)},
                                              11, 1000)));
    // Both sets are inferred before either is popped, so results wait in the queue in infer order.
    ASSERT_TRUE(model->infer(software, poseSet({}, 12, 2000)));

    const auto first = model->popResult();
    EXPECT_TRUE(first.flags.any(kx::media::FrameType::body));
    EXPECT_TRUE(first.flags.any(kx::media::FrameType::color));
    EXPECT_TRUE(first.flags.any(kx::media::FrameType::depth));
    // The colour image queued with the set is RGB.
    EXPECT_EQ(first.color.format, kx::media::fourcc::rgb);
    ASSERT_TRUE(first.payload);
    const nlohmann::json& document = *first.payload;
    EXPECT_EQ(document.at("ct"), 32);
    EXPECT_EQ(document.at("sn"), 11);
    EXPECT_EQ(document.at("tm_us"), 1000);
    const auto& bodies = document.at("bd");
    ASSERT_EQ(bodies.size(), 2u);
    // Lowest score first: the tracker numbered the stronger person 1.
    EXPECT_FLOAT_EQ(bodies[0].at("score").get<float>(), 0.5f);
    EXPECT_EQ(bodies[0].at("id"), 2);
    EXPECT_FLOAT_EQ(bodies[1].at("score").get<float>(), 0.9f);
    EXPECT_EQ(bodies[1].at("id"), 1);
    // Rebuilt from the same arguments to get the keypoints and box the tracked person should
    // match.
    const kx::test::Detection strong = standing(0.9f, 0.7f, 0.5f);
    for (std::size_t k = 0; k < 17; ++k) {
        const auto [x, y] = kx::test::pixelOf(strong.keypoints[k]);
        EXPECT_NEAR(bodies[1].at("x")[k].get<float>(), x, 0.01f) << k;
        EXPECT_NEAR(bodies[1].at("y")[k].get<float>(), y, 0.01f) << k;
        // Every keypoint of the strong detection carries its detection score, 0.9, as its
        // confidence.
        EXPECT_FLOAT_EQ(bodies[1].at("cf")[k].get<float>(), 0.9f) << k;
    }
    // The box corners go through pixelOf like keypoints: box[0] and box[1] are one corner, box[2]
    // and box[3] the other.
    const auto [xmin, ymin] = kx::test::pixelOf({strong.box[0], strong.box[1]});
    const auto [xmax, ymax] = kx::test::pixelOf({strong.box[2], strong.box[3]});
    EXPECT_NEAR(bodies[1].at("bound")[0].get<float>(), xmin, 0.01f);
    EXPECT_NEAR(bodies[1].at("bound")[1].get<float>(), ymin, 0.01f);
    EXPECT_NEAR(bodies[1].at("bound")[2].get<float>(), xmax, 0.01f);
    EXPECT_NEAR(bodies[1].at("bound")[3].get<float>(), ymax, 0.01f);

    // A frame without people is queued all the same.
    const auto second = model->popResult();
    ASSERT_TRUE(second.payload);
    EXPECT_EQ(second.payload->at("sn"), 12);
    EXPECT_TRUE(second.payload->at("bd").empty());

    // Nothing left: an empty set, which the pipeline drops.
    EXPECT_EQ(model->popResult().flags, kx::media::FrameType::none);
}

TEST_F(Model, KeepsADetectionScoringExactlyAQuarter)
{
    auto model = make();
    // 0.25 is kept and 0.245 dropped, so the cut-off includes a score of exactly a quarter.
    ASSERT_TRUE(model->infer(software, poseSet({standing(0.25f, 0.5f, 0.5f), standing(0.245f, 0.2f, 0.5f)}, 1, 1)));
    const auto set = model->popResult();
    ASSERT_EQ(set.payload->at("bd").size(), 1u);
    EXPECT_FLOAT_EQ(set.payload->at("bd")[0].at("score").get<float>(), 0.25f);
}

TEST_F(Model, RefusesToReadAnOutputOfAnotherShapeOrType)
{
    // Both folders hold a file of the accepted name, so construction succeeds and the refusal
    // comes from infer.
    for (const char* folder : {"wrong_shape", "wrong_type"}) {
        SCOPED_TRACE(folder);
        settings.tracking.model = poseModel(folder);
        auto model = make();
        kx::test::expectError<std::runtime_error>(
            [&] { model->infer(software, poseSet({standing(0.9f, 0.5f, 0.5f)}, 1, 1)); },
            "Body tracking model output is not float 1x6x56");
        // A refused infer leaves nothing in the queue.
        EXPECT_EQ(model->popResult().flags, kx::media::FrameType::none);
    }
}

TEST_F(Model, TurnsTrackedPeopleIntoSkeletons)
{
    auto model = make();
    // The person is seen in frames 1 and 2 and gone in frame 3, with times 33000 us apart and
    // every depth at 1500.
    for (std::int64_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<kx::test::Detection> people =
            frame < 3 ? std::vector{standing(0.9f, 0.5f, 0.5f)} : std::vector<kx::test::Detection>{};
        ASSERT_TRUE(model->infer(software, poseSet(people, 100 + frame, frame * 33'000, 1500)));
        const auto skeletons = model->skeletons(model->popResult());
        EXPECT_TRUE(skeletons.flags.any(kx::media::FrameType::body));
        EXPECT_TRUE(skeletons.flags.any(kx::media::FrameType::depth));
        EXPECT_EQ(skeletons.depth.sequence.count(), 100 + frame);
        ASSERT_TRUE(skeletons.payload);
        const auto& result = *skeletons.payload;
        EXPECT_EQ(result.sequence, 100 + frame);
        ASSERT_EQ(result.skeletons.size(), 1u);
        // Keyed by player id 1; the person is still listed in frame 3, when no one was detected.
        const auto& person = result.skeletons.at(1);
        EXPECT_EQ(person.playerId, 1);
        // State 0 on the first sighting, 8 while still seen, 1 once the person is gone.
        EXPECT_EQ(person.state, frame == 1 ? 0 : frame == 2 ? 8 : 1);
        // In frame 3 the time stays at frame 2's 66000 us, the last frame that had the person.
        EXPECT_EQ(result.tm_us, frame < 3 ? frame * 33'000 : 2 * 33'000);
        if (frame == 1) {
            // The nose, in the first frame: 1.5 m away, through the colour camera's intrinsics.
            const auto [x, y] = kx::test::pixelOf(standing(0.9f, 0.5f, 0.5f).keypoints[0]);
            // Slot 24 of the skeleton holds the nose.
            const auto& nose = person.joints[24];
            // Back-projection at 1500 mm: x = z x (u - cx) / fx = 1500 x (u - 1024) / 1000, which
            // is 1.5 x (u - 1024).
            EXPECT_NEAR(nose.x, 1.5f * (x - 1024.0f), 0.05f);
            EXPECT_NEAR(nose.y, 1.5f * (y - 640.0f), 0.05f);
            EXPECT_FLOAT_EQ(nose.z, 1500.0f);
            EXPECT_FLOAT_EQ(nose.confidence, 0.9f);
        }
    }
    // The players still hold the last skeleton set, one person, after the queue has been read.
    EXPECT_EQ(model->players().lastSkeletons().skeletons.size(), 1u);
}

} // namespace

// The body-tracking model a start makes through the maker its owner handed down: made once,
// from the calibration just read, only with skeletons or the player map on; let go when the
// cameras stop; and a maker's refusal fails the start with nothing left open.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StartupFixture.h"
#include "support/ErrorText.h"
#include "tracking/BodyTrackingModel.h"

namespace kx::test {
namespace {

class InertModel : public Sensor::Model::BodyTrackingModel {
public:
    bool infer(const media::Transcoder&, TrackedSet) override { return false; }
    TrackedSet popResult() override { return {}; }
    SkeletonSet skeletons(TrackedSet) override { return {}; }
};

// What the maker saw, one entry per call.
struct Maker {
    std::vector<Eigen::Matrix3f> colorIntrinsics;
    std::weak_ptr<Sensor::Model::BodyTrackingModel> made;

    Sensor::Oak::BodyModelMaker function()
    {
        return [this](const Sensor::Calibration& calibration) {
            colorIntrinsics.push_back(calibration.color.intrinsics);
            auto model = std::make_shared<InertModel>();
            made = model;
            return model;
        };
    }
};

using BodyModelStart = StartupFixture;

TEST_F(BodyModelStart, MakesTheModelOnlyForBodyTracking)
{
    struct Case {
        const char* what;
        int skeleton;
        int playermap;
        bool made;
    };
    const Case cases[] = {
        {"skeletons", 1, 0, true},
        {"the player map", 0, 1, true},
        {"neither", 0, 0, false},
    };
    Rig first;
    auto camera = addCamera(first, "oakd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        useCamera(rig, "oakd");
        Maker maker;
        rig.oak.makeBodyModel = maker.function();
        rig.settings.skeleton = c.skeleton;
        rig.settings.playermap = c.playermap;
        rig.start();
        ASSERT_TRUE(rig.oak.started);
        ASSERT_EQ(maker.colorIntrinsics.size(), c.made ? 1u : 0u);
        EXPECT_EQ(rig.oak.bodyModel != nullptr, c.made);
        if (c.made) {
            // The calibration of this start, already read.
            EXPECT_EQ(maker.colorIntrinsics[0], rig.oak.calibration.color.intrinsics);
            EXPECT_NE(maker.colorIntrinsics[0](0, 0), 0.0f);
        }
        rig.oak.stopCameras();
        EXPECT_EQ(rig.oak.bodyModel, nullptr);
        EXPECT_TRUE(maker.made.expired());
    }
}

TEST_F(BodyModelStart, WithoutAMakerTheStartMakesNoModel)
{
    Rig rig;
    rig.settings.skeleton = 1;
    auto camera = addCamera(rig, "oakd");
    rig.start();
    EXPECT_TRUE(rig.oak.started);
    EXPECT_EQ(rig.oak.bodyModel, nullptr);
}

TEST_F(BodyModelStart, AModelThatCannotBeMadeFailsTheStart)
{
    Rig rig;
    rig.settings.skeleton = 1;
    rig.oak.makeBodyModel = [](const Sensor::Calibration&) -> std::shared_ptr<Sensor::Model::BodyTrackingModel> {
        throw std::runtime_error("Body tracking requires @colormap output");
    };
    auto camera = addCamera(rig, "oakd");
    expectError<std::runtime_error>([&] { rig.start(); }, "Body tracking requires @colormap output");
    EXPECT_FALSE(rig.oak.started);
    EXPECT_EQ(rig.oak.device, nullptr);
    EXPECT_FALSE(camera.isOpen());
}

} // namespace
} // namespace kx::test

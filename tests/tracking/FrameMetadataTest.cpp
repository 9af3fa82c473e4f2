// The metadata document of a frame set: its keys, and the people from the last pose (the
// weakest after the tracker's ordering) to the first.
#include "tracking/FrameMetadata.h"

#include "tests/tracking/PoseBuilder.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameMetadata, ListsThePeopleFromTheLastPoseToTheFirst)
{
    kx::Sensor::Pose strong = kx::test::figure(0.9f, 0.3f, 0.5f);
    strong.id = 4;
    kx::Sensor::Pose weak = kx::test::figure(0.4f, 0.7f, 0.5f);
    weak.id = 11;
    // A keypoint score that is set apart from the rest, which the cf list below must carry
    // through.
    weak.keypointScore[16] = 0.125f;
    const nlohmann::json document = kx::Sensor::FrameMetadata::make({strong, weak}, 1234, 5678);

    // ct is the same 32 with or without people, as the empty frame below also expects.
    EXPECT_EQ(document.at("ct"), 32);
    EXPECT_EQ(document.at("sn"), 1234);
    EXPECT_EQ(document.at("tm_us"), 5678);
    const auto& bodies = document.at("bd");
    ASSERT_EQ(bodies.size(), 2u);
    // The weak pose was passed second and comes out first, showing the list runs from the last
    // pose back to the first.
    EXPECT_EQ(bodies[0].at("id"), 11);
    EXPECT_EQ(bodies[1].at("id"), 4);
    const auto& body = bodies[0];
    EXPECT_FLOAT_EQ(body.at("score").get<float>(), 0.4f);
    // x, y and cf are three parallel lists with one entry per keypoint, not one object per
    // keypoint.
    for (const char* key : {"x", "y", "cf"})
        EXPECT_EQ(body.at(key).size(), 17u) << key;
    for (std::size_t k = 0; k < 17; ++k) {
        EXPECT_FLOAT_EQ(body.at("x")[k].get<float>(), weak.keypoints[k].first) << k;
        EXPECT_FLOAT_EQ(body.at("y")[k].get<float>(), weak.keypoints[k].second) << k;
        EXPECT_FLOAT_EQ(body.at("cf")[k].get<float>(), weak.keypointScore[k]) << k;
    }
    ASSERT_EQ(body.at("bound").size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(body.at("bound")[i].get<float>(), weak.box[i]) << i;
}

TEST(FrameMetadata, AFrameWithoutPeopleHasAnEmptyBodyList)
{
    const nlohmann::json document = kx::Sensor::FrameMetadata::make({}, 1, 2);
    // With no poses the bd key is still written, as an array, not left out or null.
    ASSERT_TRUE(document.at("bd").is_array());
    EXPECT_TRUE(document.at("bd").empty());
    EXPECT_EQ(document.at("ct"), 32);
}

} // namespace

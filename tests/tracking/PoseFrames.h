// Frame sets for the stand-in pose network (make_pose_models.py): a 2048 x 1280 RGB colour
// image whose 8 x 8 blocks of the top 16 rows survive the fill-crop to 256 x 160 unchanged,
// so that each block's red value over 200 is one value of the network's output.
#pragma once

#include "media/FourCC.h"
#include "media/FrameType.h"
#include "media/SequenceNumber.h"
#include "media/UMatmeta.h"
#include "tracking/BodyTrackingModel.h"
#include "tracking/Pose.h"

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kx::test {

inline constexpr int poseFrameWidth = 2048;
inline constexpr int poseFrameHeight = 1280;

inline std::filesystem::path poseModel(const std::string& folder = "")
{
    return std::filesystem::path(KX_TEST_POSE_MODELS) / folder / "movenet_multipose_lightning_1_int32_op15_H160_W256.onnx";
}

// One detection as the network gives it, normalised to its input; values are multiples of
// 0.005 from 0 to 1.275.
struct Detection {
    float score = 0.9f;
    std::array<std::pair<float, float>, Sensor::keypointCount> keypoints{}; // x, y
    std::array<float, Sensor::keypointCount> keypointScores{};
    std::array<float, 4> box{}; // xmin, ymin, xmax, ymax
};

// A figure of 17 keypoints round (cx, cy): 5 columns 0.02 apart, 4 rows 0.04 apart.
inline Detection standing(float score, float cx, float cy, float keypointScore = 0.9f)
{
    Detection d;
    d.score = score;
    for (std::size_t k = 0; k < Sensor::keypointCount; ++k) {
        d.keypoints[k] = {cx + (static_cast<float>(k % 5) - 2.0f) * 0.02f,
                          cy + (static_cast<float>(k / 5) - 1.5f) * 0.04f};
        d.keypointScores[k] = keypointScore;
    }
    d.box = {cx - 0.05f, cy - 0.08f, cx + 0.05f, cy + 0.08f};
    return d;
}

// Colour-image pixels of a network-input position (the fill-crop of 2048 x 1280 cuts
// (1, 1, 2046, 1279)).
inline std::pair<float, float> pixelOf(std::pair<float, float> normalised)
{
    return {1.0f + normalised.first * 2046.0f, 1.0f + normalised.second * 1279.0f};
}

inline cv::Mat poseImage(const std::vector<Detection>& detections)
{
    if (detections.size() > 6)
        throw std::invalid_argument("at most six detections");
    std::vector<float> values(336, 0.0f);
    for (std::size_t i = 0; i < detections.size(); ++i) {
        float* v = values.data() + i * 56;
        const Detection& d = detections[i];
        for (std::size_t k = 0; k < Sensor::keypointCount; ++k) {
            v[3 * k] = d.keypoints[k].second;
            v[3 * k + 1] = d.keypoints[k].first;
            v[3 * k + 2] = d.keypointScores[k];
        }
        v[51] = d.box[1];
        v[52] = d.box[0];
        v[53] = d.box[3];
        v[54] = d.box[2];
        v[55] = d.score;
    }
    cv::Mat image(poseFrameHeight, poseFrameWidth, CV_8UC3, cv::Scalar::all(0));
    for (int n = 0; n < 336; ++n) {
        const double red = std::round(values[static_cast<std::size_t>(n)] * 200.0);
        if (red < 0 || red > 255)
            throw std::invalid_argument("value out of the stand-in's range");
        image(cv::Rect((n % 256) * 8, (n / 256) * 8, 8, 8)).setTo(cv::Scalar(red, 0, 0));
    }
    return image;
}

// A tracked set as the pipeline's tracking node hands it to the model: the colour frame
// with the people, and depth `depthMm` everywhere, aligned to it.
inline Sensor::Model::BodyTrackingModel::TrackedSet poseSet(const std::vector<Detection>& detections,
                                                            std::int64_t sequence, std::int64_t timeUs,
                                                            std::uint16_t depthMm = 1000)
{
    Sensor::Model::BodyTrackingModel::TrackedSet set;
    cv::UMatmeta color;
    poseImage(detections).copyTo(color.image);
    color.format = media::fourcc::rgb;
    color.frameType = media::FrameType::color;
    color.sequence = media::SequenceNumber(sequence);
    color.time = std::chrono::microseconds(timeUs);
    cv::UMatmeta depth(cv::Size(poseFrameWidth, poseFrameHeight), CV_16UC1, cv::Scalar(depthMm));
    depth.format = media::fourcc::z16;
    depth.frameType = media::FrameType::depth;
    depth.sequence = media::SequenceNumber(sequence);
    depth.time = std::chrono::microseconds(timeUs);
    set.add(std::move(depth));
    set.add(std::move(color));
    set.time = std::chrono::microseconds(timeUs);
    return set;
}

} // namespace kx::test

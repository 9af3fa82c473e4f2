// The pose network's output as people in the colour image: its detections read, weak ones
// dropped, and their positions taken back through the fit that prepared the network input.
#pragma once

#include "media/SizeBase.h"
#include "tracking/Pose.h"

#include <opencv2/core/mat.hpp>

#include <vector>

namespace kx::Sensor {

// The network input: the colour image fill-cropped into this size.
inline constexpr media::SizeBase<int> poseInputSize{256, 160};
// Detections per frame and values per detection.
inline constexpr int poseDetections = 6;
inline constexpr int poseValues = 56;
// A detection scoring below this is no person.
inline constexpr float poseMinimumScore = 0.25f;

// The poses of a 1 x 6 x 56 float output over a colour image of `colorSize`, in detection
// order, each with id -1. Each detection holds, normalised to the network input, 17 times
// (y, x, score), then the box's ymin, xmin, ymax, xmax and the detection score.
// Throws std::runtime_error "Body tracking model output is not float 1x6x56" for any other
// output, and "Body tracking requires a color image" for an empty colour size.
std::vector<Pose> decodePoses(const cv::Mat& output, media::SizeBase<int> colorSize);

} // namespace kx::Sensor

/*
 * Turns the pose network's 1 x 6 x 56 float output into Poses in colour-image pixels. decodePoses
 * checks the output's shape and the colour size, computes the fill-crop rectangle for this colour
 * size, and maps each kept detection's normalised coordinates back through it with InverseFit.
 */
#include "tracking/PoseDecode.h"

#include "media/ImageGeometry.h"

#include <stdexcept>

namespace kx::Sensor {

namespace {

bool isPoseOutput(const cv::Mat& output)
{
    // Continuity matters because decodePoses walks all 336 values with one raw pointer, which the
    // shape checks keep in bounds.
    return output.type() == CV_32FC1 && output.dims == 3 && output.size[0] == 1 &&
           output.size[1] == poseDetections && output.size[2] == poseValues && output.isContinuous();
}

// Network-input coordinates (0 to 1) back to colour-image pixels: the inverse of the
// fill-crop that made the input, over the very rectangle it cut.
struct InverseFit {
    cv::Rect2f region;
    float x(float normalised) const { return region.x + normalised * region.width; }
    float y(float normalised) const { return region.y + normalised * region.height; }
};

} // namespace

std::vector<Pose> decodePoses(const cv::Mat& output, media::SizeBase<int> colorSize)
{
    if (!isPoseOutput(output))
        throw std::runtime_error("Body tracking model output is not float 1x6x56");
    if (colorSize.width <= 0 || colorSize.height <= 0)
        throw std::runtime_error("Body tracking requires a color image");

    const cv::Rect cut = media::fillCropRect(cv::Size(colorSize.width, colorSize.height), poseInputSize);
    const InverseFit fit{cv::Rect2f(cut)};
    const float cols = static_cast<float>(colorSize.width);
    const float rows = static_cast<float>(colorSize.height);

    std::vector<Pose> poses;
    const auto* values = output.ptr<float>();
    for (int i = 0; i < poseDetections; ++i) {
        const float* v = values + static_cast<std::ptrdiff_t>(i) * poseValues;
        // NaN scores are no detection either.
        if (!(v[55] >= poseMinimumScore))
            continue;
        Pose pose;
        pose.score = v[55];
        for (std::size_t k = 0; k < keypointCount; ++k) {
            // The network stores y before x: keypoint 5 reads y from v[15], x from v[16] and its
            // score from v[17].
            const float x = fit.x(v[3 * k + 1]);
            const float y = fit.y(v[3 * k]);
            pose.keypoints[k] = {x, y};
            // Normalised against the whole colour image, not the crop; the tracker's similarity
            // compares these.
            pose.keypointsNormalized[k] = {x / cols, y / rows};
            pose.keypointScore[k] = v[3 * k + 2];
        }
        // The box arrives as ymin, xmin, ymax, xmax in v[51] to v[54] and is reordered to xmin,
        // ymin, xmax, ymax.
        pose.box = {fit.x(v[52]), fit.y(v[51]), fit.x(v[54]), fit.y(v[53])};
        poses.push_back(pose);
    }
    return poses;
}

} // namespace kx::Sensor

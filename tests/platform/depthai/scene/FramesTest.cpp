// Writes one frame of every stream as PNG into the build folder ("scene-frames"), so a
// person can look at the scene, and checks that each file reads back at its size.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "SceneFixture.h"

namespace kx::test {
namespace {

using daisim::scene::InfraredLight;

// Depth as a picture: near is bright, far is dark, nothing is black.
cv::Mat depthView(const cv::Mat& depth)
{
    cv::Mat view;
    // The scale of -255/4000 with offset 255 maps 0 mm to 255, 2000 mm to about 128 and 4000 mm to
    // 0. Anything farther saturates to 0, so the view covers the first 4 m only.
    depth.convertTo(view, CV_8U, -255.0 / 4000.0, 255.0);
    // A depth of 0 marks a pixel with no depth. The scaling above made it 255, the brightest
    // value, so it is cleared before the colour map is applied.
    view.setTo(0, depth == 0);
    cv::applyColorMap(view, view, cv::COLORMAP_TURBO);
    // The colour map gives a colour to every value, 0 included, so pixels with no depth are set to
    // black a second time, after the mapping.
    view.setTo(cv::Scalar::all(0), depth == 0);
    return view;
}

TEST(SceneFrames, WritesOneFrameOfEachStream)
{
    const std::filesystem::path folder = KX_SCENE_FRAMES_DIR;
    std::filesystem::create_directories(folder);
    const auto calibration = oakdCalibration();
    const cv::Size mono(1280, 800), video(1920, 1080);
    const auto left = daisim::sensorCamera(calibration, CameraBoardSocket::CAM_B, mono);
    const auto right = daisim::sensorCamera(calibration, CameraBoardSocket::CAM_C, mono);
    const auto rectified = rectifiedRight(mono);
    const auto color = colorCamera(video);
    const InfraredLight projector{0.6, 0.2, 1};

    daisim::scene::SceneRenderer renderer;
    cv::Mat colorBgr;
    // The renderer's colour frame is NV12, so it is converted to 3-channel BGR before it can be
    // written as an ordinary PNG.
    cv::cvtColor(renderer.color(color), colorBgr, cv::COLOR_YUV2BGR_NV12);
    // Depth seen from the rectified right camera, and depth rendered from the colour camera's own
    // viewpoint, which is the aligned image.
    const cv::Mat depth = renderer.depth(rectified), aligned = renderer.depth(color);
    daisim::scene::StereoSettings measured;
    measured.realism = daisim::scene::Realism::Confidence;
    measured.leftRightCheck = true;
    measured.confidenceThreshold = 50;
    measured.light = projector;
    // Measured depth uses confidence realism, the left-right check, a threshold of 50 and the
    // projector's dots. Its picture shows the holes that true depth has none of.
    const cv::Mat stereo = renderer.depth(rectified, daisim::stereoPair(calibration, mono), measured);
    const std::vector<std::pair<std::string, cv::Mat>> frames = {
        {"color.png", colorBgr},
        {"depth.png", depth},
        {"depth-view.png", depthView(depth)},
        {"depth-measured-view.png", depthView(stereo)},
        {"depth-aligned-to-color.png", aligned},
        {"depth-aligned-to-color-view.png", depthView(aligned)},
        {"left.png", renderer.infrared(left, projector)},
        {"right.png", renderer.infrared(right, projector)},
        {"rectified-right.png", renderer.infrared(rectified, projector)},
    };
    // Depth images are 16-bit. Reading them back with IMREAD_UNCHANGED keeps both the depth and
    // the channel count, so the type check can pass for 16-bit depth and 8-bit colour alike.
    for (const auto& [name, image] : frames) {
        const std::string path = (folder / name).string();
        // A failed write stops the test here, because comparing against a file that was never
        // written would mean nothing.
        ASSERT_TRUE(cv::imwrite(path, image)) << path;
        const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(back.size(), image.size()) << name;
        EXPECT_EQ(back.type(), image.type()) << name;
    }
}

} // namespace
} // namespace kx::test

// Per-frame cost of every simulated stream at the sizes the device runs: a static scene
// hands out its cached image, which the device copies into the frame's bytes and tags;
// an animated scene renders every frame. A new stream configuration also pays for its
// ray map once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "depthai/device/CalibrationHandler.hpp"
#include "platform/depthai/src/sim/CalibratedCamera.hpp"
#include "platform/depthai/src/sim/Preset.hpp"
#include "platform/depthai/src/sim/scene/FrameTag.hpp"
#include "platform/depthai/src/sim/scene/RayMap.hpp"
#include "platform/depthai/src/sim/scene/SceneRenderer.hpp"

namespace {

using dai::CameraBoardSocket;
using namespace daisim::scene;
using daisim::rectifiedCamera;
using daisim::sensorCamera;
using daisim::stereoPair;

using Render = std::function<cv::Mat(SceneRenderer&)>;

struct Stream {
    CameraModel camera;
    Render render;
    TagLayout layout;
};

Stream stream(int index)
{
    const dai::CalibrationHandler calibration(daisim::preset("oakdpro").eeprom);
    const cv::Size mono(1280, 800), video(1920, 1080);
    const InfraredLight dots{0.6, 0.2, 1};
    switch (index) {
    case 0: {
        auto camera = sensorCamera(calibration, CameraBoardSocket::CAM_A, video);
        return {camera, [camera](SceneRenderer& r) { return r.color(camera); }, TagLayout::Nv12};
    }
    case 1: {
        auto camera = rectifiedCamera(calibration, CameraBoardSocket::CAM_C, mono);
        return {camera, [camera](SceneRenderer& r) { return r.depth(camera, {300, 10000}); }, TagLayout::Plain};
    }
    case 2: {
        auto camera = sensorCamera(calibration, CameraBoardSocket::CAM_A, video);
        return {camera, [camera](SceneRenderer& r) { return r.depth(camera, {300, 10000}); }, TagLayout::Plain};
    }
    case 3: {
        auto camera = sensorCamera(calibration, CameraBoardSocket::CAM_B, mono);
        return {camera, [camera, dots](SceneRenderer& r) { return r.infrared(camera, dots); }, TagLayout::Plain};
    }
    case 4: {
        auto camera = rectifiedCamera(calibration, CameraBoardSocket::CAM_C, mono);
        return {camera, [camera, dots](SceneRenderer& r) { return r.infrared(camera, dots); }, TagLayout::Plain};
    }
    default: {
        // Depth as the stereo pair measures it, at the most realistic level.
        const StereoPair pair = stereoPair(calibration, mono);
        StereoSettings settings;
        settings.realism = Realism::Confidence;
        settings.leftRightCheck = true;
        settings.confidenceThreshold = 50;
        settings.light = dots;
        return {pair.right, [pair, settings](SceneRenderer& r) { return r.depth(pair.right, pair, settings); },
                TagLayout::Plain};
    }
    }
}

const char* const streamNames[] = {"color 1920x1080 NV12", "depth 1280x800", "depth aligned 1920x1080",
                                   "mono left 1280x800", "rectified right 1280x800",
                                   "measured depth 1280x800"};

// What the device does with a frame: copy the pixels into the message and tag them.
void deliver(const cv::Mat& image, std::vector<std::uint8_t>& bytes, std::uint64_t tick, TagLayout layout)
{
    bytes.assign(image.datastart, image.dataend);
    cv::Mat view(image.rows, image.cols, image.type(), bytes.data());
    writeFrameTag(view, tick, layout);
}

// After the configuration's one render, each tick hands out, copies and tags a frame.
void frames(benchmark::State& state, const Stream& s, SceneRenderer& renderer)
{
    s.render(renderer);
    std::vector<std::uint8_t> bytes;
    std::uint64_t tick = 0;
    for (auto _ : state) {
        renderer.setTick(++tick);
        deliver(s.render(renderer), bytes, tick, s.layout);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void staticFrame(benchmark::State& state)
{
    const Stream s = stream(static_cast<int>(state.range(0)));
    state.SetLabel(streamNames[state.range(0)]);
    SceneRenderer renderer;
    frames(state, s, renderer);
}

void animatedFrame(benchmark::State& state)
{
    const Stream s = stream(static_cast<int>(state.range(0)));
    state.SetLabel(streamNames[state.range(0)]);
    Scene scene = defaultScene();
    scene.spheres.at(0).orbit = Orbit{90, 300};
    SceneRenderer renderer(scene);
    frames(state, s, renderer);
}

void newConfiguration(benchmark::State& state)
{
    const Stream s = stream(static_cast<int>(state.range(0)));
    state.SetLabel(streamNames[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(rayMap(s.camera).data);
}

BENCHMARK(staticFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(animatedFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(newConfiguration)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

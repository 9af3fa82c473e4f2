// The attribute values of one kx.oriel object that the device and the pipeline read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::Sensor {

// Written only by the object's handlers, its constructor and open.
struct DriverSettings {
    std::int32_t depthmap = 0;
    // Recomputed by handlers that may run while open reads it on another thread.
    std::atomic<bool> needsProjection{false};
    std::int32_t colormap = 0;
    std::int32_t skeleton = 0;
    std::int32_t mount = 0;
    std::int32_t skeletonFormat = 0;
    std::int32_t rotateMethod = 0;
    std::int32_t align = 0;
    std::int32_t depthVisibility = 50;
    std::atomic<bool> flipX{false};
    float irDot = 0.5f;
    float irFlood = 0.0f;
    std::int32_t irmap = 0;
    std::int32_t playermap = 0;
    bool pointcloudOutput = false;
    std::int32_t undistort = 0;
    double undistortScale = 0.0;
    std::int32_t verbose = 0;
    std::int32_t timestamp = 0;
    std::optional<std::int32_t> whiteBalance;
    std::int32_t floorOut = 0;
    std::optional<std::int64_t> colorExposure;
    std::optional<std::int64_t> monoExposure;
    std::optional<std::int32_t> colorIso;
    std::optional<std::int32_t> monoIso;
    std::optional<float> colorFocus;
    std::int32_t powerFrequency = 0;
    std::int32_t orientFormat = 1;
    float depthConfidence = 55.0f / 255.0f;
    std::int32_t depthDelay = 0;
    std::int32_t depthFps = 30;
    std::int32_t syncDelay = 0;
    std::int32_t indicator = 1;
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    std::array<double, 3> position{0.0, 0.0, 0.0};
    std::array<double, 4> rotate{0.0, 0.0, 0.0, 1.0};
    std::array<double, 4> quat{0.0, 0.0, 0.0, 1.0};
    std::array<double, 3> rotateXyz{0.0, 0.0, 0.0};
    std::array<float, 6> floor{0, 0, 0, 0, 0, 0};
    std::string idSensor;
};

} // namespace kx::Sensor

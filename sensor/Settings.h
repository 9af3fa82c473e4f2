// The attribute values of one kx.oriel object that the driver reads: the streams and how they
// are aligned and undistorted, the rates, the camera controls, the camera's id and @verbose.
// The object hands its device this part of its settings; the layers above keep their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace kx::Sensor {

// Written only by the object's handlers, its constructor and open.
struct DriverSettings {
    // The outputs, which choose the cameras and engines of the graph.
    std::int32_t depthmap = 0;
    // Recomputed by handlers that may run while open reads it on another thread.
    std::atomic<bool> needsProjection{false};
    std::int32_t colormap = 0;
    std::int32_t irmap = 0;
    std::int32_t playermap = 0;
    std::int32_t skeleton = 0;
    std::int32_t floorOut = 0;
    // Table positions: @align, @rotatemethod.
    std::int32_t align = 0;
    std::int32_t rotateMethod = 0;
    std::int32_t undistort = 0;
    double undistortScale = 0.0;
    std::atomic<bool> flipX{false};
    std::int32_t depthFps = 30;
    // The stereo engine's: @depthvis (mm) and @depthconf.
    std::int32_t depthVisibility = 50;
    float depthConfidence = 55.0f / 255.0f;
    // The camera controls; exposures in microseconds, nothing for automatic.
    std::optional<std::int64_t> colorExposure;
    std::optional<std::int32_t> colorIso;
    std::optional<std::int64_t> monoExposure;
    std::optional<std::int32_t> monoIso;
    std::optional<std::int32_t> whiteBalance;
    std::optional<float> colorFocus;
    std::int32_t powerFrequency = 0;
    float irDot = 0.5f;
    float irFlood = 0.0f;
    std::string idSensor;
    // Read by the device's report callback, on the camera library's thread, while a handler
    // may change it.
    std::atomic<std::int32_t> verbose{0};
};

// Body tracking runs for the skeletons and for the player map.
inline bool bodyTrackingOn(const DriverSettings& settings)
{
    return settings.skeleton != 0 || settings.playermap != 0;
}

} // namespace kx::Sensor

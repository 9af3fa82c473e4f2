// The attribute values of one object that body tracking reads: its model and the device it
// runs on, the joints' smoothing, the outputs limited to players, and the sensor's pose.
#pragma once

#include "sensor/SensorPose.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kx {

// The body-tracking model's file name beside the external.
inline constexpr const char* bodyTrackingModelFile = "movenet_multipose_lightning_1_int32_op15_H160_W256.onnx";

} // namespace kx

namespace kx::Sensor {

struct TrackingSettings {
    // @skelmodel
    std::filesystem::path model{bodyTrackingModelFile};
    // @skelcompute's provider and device as its handler resolved them.
    std::string_view compute;
    std::string_view device;
    // Smoothing, correction, prediction, jitter radius and maximum deviation radius (m); a NaN
    // correction marks the one-value form. Stored before filterReset is cleared.
    std::array<std::atomic<float>, 5> smoothing{0.5f, 0.5f, 0.5f, 0.05f, 0.04f};
    // Cleared (release) by @smoothing after it stored new values; the body-tracking model
    // sets it (acquire) and, when it was clear, renews every skeleton's joint filter.
    std::atomic<int> filterReset{0};
    // @onlyplayers: bits 1 depth, 2 color, 4 ir, 8 pointcloud; read by the pipeline's output
    // stages too.
    std::atomic<std::int32_t> onlyPlayers{0};
    // The sensor's transforms and orientation as the pose update last composed them.
    PublishedSensorPose worldTransform;
};

} // namespace kx::Sensor

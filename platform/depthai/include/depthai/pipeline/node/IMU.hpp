// The inertial sensor: which reports at which rate, batched.
#pragma once

#include <cstdint>
#include <vector>

#include "depthai/pipeline/Node.hpp"

namespace dai {

// Each enumerator has an explicit value that does not follow declaration order; for example,
// ACCELEROMETER_RAW is 0x14 while ACCELEROMETER is 0x01. Keep the values as they are when adding
// entries.
enum class IMUSensor : std::int32_t {
    ACCELEROMETER_RAW = 0x14,
    ACCELEROMETER = 0x01,
    LINEAR_ACCELERATION = 0x04,
    GRAVITY = 0x06,
    GYROSCOPE_RAW = 0x15,
    GYROSCOPE_CALIBRATED = 0x02,
    GYROSCOPE_UNCALIBRATED = 0x07,
    MAGNETOMETER_RAW = 0x16,
    MAGNETOMETER_CALIBRATED = 0x03,
    ROTATION_VECTOR = 0x05,
    GAME_ROTATION_VECTOR = 0x08,
};

// A default config selects ACCELEROMETER_RAW at report rate 100.
struct IMUSensorConfig {
    IMUSensor sensorId = IMUSensor::ACCELEROMETER_RAW;
    std::uint32_t reportRate = 100;
};

struct IMUProperties {
    // enableIMUSensor appends, so enabling the same sensor twice leaves two entries, and nothing
    // removes one.
    std::vector<IMUSensorConfig> imuSensors;
    // The two batch settings default to 1 and 5; their setters store any value without checks.
    std::int32_t batchReportThreshold = 1;
    std::int32_t maxBatchReports = 5;
};

namespace node {

class IMU : public Node {
public:
    using Properties = IMUProperties;

    IMU(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "IMU"; }

    void enableIMUSensor(IMUSensorConfig config) { properties.imuSensors.push_back(config); }
    // Builds the config and forwards it to the overload above, so both overloads append the same
    // way.
    void enableIMUSensor(IMUSensor sensor, std::uint32_t reportRate) { enableIMUSensor(IMUSensorConfig{sensor, reportRate}); }
    void setBatchReportThreshold(std::int32_t threshold) { properties.batchReportThreshold = threshold; }
    void setMaxBatchReports(std::int32_t reports) { properties.maxBatchReports = reports; }

    Properties properties;
    Output out{*this, "out"};
};

} // namespace node
} // namespace dai

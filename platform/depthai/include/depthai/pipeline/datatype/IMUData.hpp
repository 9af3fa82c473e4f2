// Batches of inertial-sensor reports.
#pragma once

#include <cstdint>
#include <vector>

#include "depthai-shared/common/Timestamp.hpp"
#include "depthai/pipeline/datatype/Buffer.hpp"

namespace dai {

// The header every report carries. The two time getters convert the stored Timestamp fields to
// TimePoints.
struct IMUReport {
    enum class Accuracy : std::uint8_t { UNRELIABLE = 0, LOW = 1, MEDIUM = 2, HIGH = 3 };

    std::int32_t sequence = 0;
    Accuracy accuracy = Accuracy::UNRELIABLE;
    Timestamp timestamp;
    // A second time stamp, read through getTimestampDevice; it is stored independently of
    // timestamp.
    Timestamp tsDevice;

    TimePoint getTimestamp() const { return timestamp.get(); }
    TimePoint getTimestampDevice() const { return tsDevice.get(); }
    std::int32_t getSequenceNum() const { return sequence; }
};

// Metres per second squared.
struct IMUReportAccelerometer : IMUReport {
    float x = 0;
    float y = 0;
    float z = 0;
};

// Radians per second.
struct IMUReportGyroscope : IMUReport {
    float x = 0;
    float y = 0;
    float z = 0;
};

// One accelerometer report and one gyroscope report side by side; a default one holds zeros with
// UNRELIABLE accuracy and sequence 0.
struct IMUPacket {
    IMUReportAccelerometer acceleroMeter;
    IMUReportGyroscope gyroscope;
};

class IMUData : public Buffer {
public:
    // The batch this message carries, one entry per packet.
    std::vector<IMUPacket> packets;
};

} // namespace dai

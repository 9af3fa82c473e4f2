// A message with bytes, a host and a device time stamp and a sequence number.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace dai {

// Host and device times are both points of the steady clock's type; a device time counts
// nanoseconds since the device booted.
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::steady_clock::duration>;

class Buffer : public ADatatype {
public:
    Buffer() = default;
    explicit Buffer(std::size_t size) : data_(size) {}

    std::vector<std::uint8_t>& getData() { return data_; }
    const std::vector<std::uint8_t>& getData() const { return data_; }
    void setData(const std::vector<std::uint8_t>& data) { data_ = data; }
    void setData(std::vector<std::uint8_t>&& data) { data_ = std::move(data); }

    TimePoint getTimestamp() const { return timestamp_; }
    TimePoint getTimestampDevice() const { return timestampDevice_; }
    std::int64_t getSequenceNum() const { return sequenceNum_; }
    Buffer& setTimestamp(TimePoint time) { timestamp_ = time; return *this; }
    Buffer& setTimestampDevice(TimePoint time) { timestampDevice_ = time; return *this; }
    Buffer& setSequenceNum(std::int64_t number) { sequenceNum_ = number; return *this; }

private:
    std::vector<std::uint8_t> data_;
    TimePoint timestamp_{};
    TimePoint timestampDevice_{};
    std::int64_t sequenceNum_ = 0;
};

} // namespace dai

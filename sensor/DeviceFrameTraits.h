// How the device frame-set store files the camera's frames: by category into the set's
// slots, under the frame's device time stamp.
#pragma once

#include "media/Capture.h"
#include "media/FrameSetStore.h"
#include "media/FrameTraits.h"
#include "media/FrameType.h"

#include <depthai/pipeline/datatype/ImgFrame.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kx::Sensor {

// The key of the set a device frame belongs to: its device time stamp in nanoseconds,
// which every frame of one synchronised group shares.
inline std::int64_t deviceFrameKey(const dai::ImgFrame& frame)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(frame.getTimestampDevice().time_since_epoch())
        .count();
}

// The stream of a device frame: the device graph tags each frame with its frame type as
// category (depth 1, colour 2, infrared 4).
inline media::FrameType deviceFrameType(const dai::ImgFrame& frame)
{
    return media::FrameType(static_cast<std::int32_t>(frame.getCategory()));
}

template <>
struct FrameTraits<std::shared_ptr<dai::ImgFrame>> {
    static bool empty(const std::shared_ptr<dai::ImgFrame>& frame) { return !frame; }
    static media::FrameType type(const std::shared_ptr<dai::ImgFrame>& frame) { return deviceFrameType(*frame); }
    static std::int64_t key(const std::shared_ptr<dai::ImgFrame>& frame) { return deviceFrameKey(*frame); }
};

// One synchronised set of device frames, and the store that assembles them.
using DeviceFrameSet = Capture<std::shared_ptr<dai::ImgFrame>, std::nullptr_t>;
using DeviceFrameStore = FrameSetStore<DeviceFrameSet>;

} // namespace kx::Sensor

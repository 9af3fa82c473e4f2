// A stand-in for the camera library's frames as the device store sees them: a pointer to
// a frame with a stream and a device time stamp.
#pragma once

#include "media/Capture.h"
#include "media/FrameSetStore.h"
#include "media/FrameTraits.h"

#include <cstdint>
#include <memory>

namespace kx::test {

struct DeviceFrame {
    std::int64_t timestamp; // device clock count, the set's key
    media::FrameType category;
    int id = 0;
};

using DeviceFramePtr = std::shared_ptr<DeviceFrame>;
using DeviceSet = Sensor::Capture<DeviceFramePtr, std::nullptr_t>;
using DeviceStore = Sensor::FrameSetStore<DeviceSet>;

inline DeviceFramePtr deviceFrame(std::int64_t timestamp, media::FrameType category, int id = 0)
{
    return std::make_shared<DeviceFrame>(DeviceFrame{timestamp, category, id});
}

} // namespace kx::test

template <>
struct kx::Sensor::FrameTraits<kx::test::DeviceFramePtr> {
    static bool empty(const kx::test::DeviceFramePtr& frame) { return !frame; }
    static media::FrameType type(const kx::test::DeviceFramePtr& frame) { return frame->category; }
    static std::int64_t key(const kx::test::DeviceFramePtr& frame) { return frame->timestamp; }
};

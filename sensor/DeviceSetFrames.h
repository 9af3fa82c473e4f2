// A device frame set as a set of frames of the image library, without copying pixels.
#pragma once

#include "media/Capture.h"
#include "media/UMatmeta.h"
#include "sensor/DeviceFrame.h"
#include "sensor/DeviceFrameTraits.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace kx::Sensor {

// A set of payload type P, payload empty, holding each device frame of `set` wrapped as a
// frame over the device's memory (added by its frame type), in slot order depth, color, ir,
// player, pointcloud, initial_depth; its time is that of the first of them with a time. A
// device frame that fails the checks of checkedDeviceFrame throws media::MalformedFrame.
template <class P>
Capture<cv::UMatmeta, P> toUMatmetaCapture(const DeviceFrameSet& set)
{
    Capture<cv::UMatmeta, P> converted;
    bool timed = false;
    for (const auto* slot : {&set.depth, &set.color, &set.ir, &set.player, &set.pointcloud, &set.initial_depth}) {
        if (!*slot)
            continue;
        cv::UMatmeta frame = checkedDeviceFrame(*slot);
        if (!timed && frame.time.count() != 0) {
            converted.time = frame.time;
            timed = true;
        }
        converted.add(std::move(frame));
    }
    return converted;
}

} // namespace kx::Sensor

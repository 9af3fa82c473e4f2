// How frame sets read the frames and payloads filed into them. Each kind of frame
// specialises FrameTraits in the layer that knows it (device frames in the device driver);
// each per-set payload with its own key specialises PayloadTraits.
#pragma once

#include "media/FrameType.h"
#include "media/UMatmeta.h"

#include <cstdint>

namespace kx::Sensor {

// static bool empty(const T&): nothing to file (null pointer, no image)
// static media::FrameType type(const T&): the stream, which picks the set's slot
// static std::int64_t key(const T&): the key of the set the frame belongs to
template <class T>
struct FrameTraits;

// static std::int64_t key(const P&): the key of the set a (non-null) payload belongs to
template <class P>
struct PayloadTraits;

template <>
struct FrameTraits<cv::UMatmeta> {
    static bool empty(const cv::UMatmeta& frame) { return frame.image.empty(); }
    static media::FrameType type(const cv::UMatmeta& frame) { return frame.frameType; }
    static std::int64_t key(const cv::UMatmeta& frame) { return frame.sequence.count(); }
};

} // namespace kx::Sensor

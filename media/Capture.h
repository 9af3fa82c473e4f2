// One synchronised frame set: the frames the camera captured together and what the system
// derives from them, one slot per stream.
#pragma once

#include "media/FrameTraits.h"
#include "media/FrameType.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kx::Sensor {

// T is the frame type (a device frame pointer or cv::UMatmeta), P the per-set payload.
// Copies share frames; moving leaves flags 0 behind and copies the time.
template <class T, class P>
class Capture {
public:
    using frame_type = T;
    using payload_type = P;

    // The OR of the streams present; 0 for an empty set.
    media::FrameType flags;
    // Set by whoever builds the set from a device set, and by named tensors that start a
    // pending set; adding frames never sets it. Zero, value-initialised so that making an
    // empty set cannot throw: the pipeline runs its inline stages only on that promise.
    std::chrono::microseconds time{};
    T depth{};
    T color{};
    T ir{};
    T player{};
    T pointcloud{};
    T initial_depth{};
    // Inference output tensors under their output names.
    std::vector<std::pair<std::string, T>> named;
    // Their set document (media/TensorDocument.h), written where they were made and shared
    // by the set's copies; none when no tensor goes into it.
    std::shared_ptr<const std::string> document;
    P payload{};

    // The frame replaces what its stream's slot held. Empty frames and streams without a
    // slot (body, disparity, rectified_right, inference_tensor) are ignored.
    void add(T frame)
    {
        if (FrameTraits<T>::empty(frame))
            return;
        const media::FrameType type = FrameTraits<T>::type(frame);
        if (T* target = slot(type)) {
            *target = std::move(frame);
            flags |= type;
        }
    }

    // A null pointer is ignored.
    void setSkeletons(P skeletons)
    {
        if (!skeletons)
            return;
        payload = std::move(skeletons);
        flags |= media::FrameType::body;
    }

    T* slot(const media::FrameType& type)
    {
        switch (type.value()) {
        case media::FrameType::depth.value(): return &depth;
        case media::FrameType::color.value(): return &color;
        case media::FrameType::ir.value(): return &ir;
        case media::FrameType::player.value(): return &player;
        case media::FrameType::pointcloud.value(): return &pointcloud;
        case media::FrameType::initial_depth.value(): return &initial_depth;
        default: return nullptr;
        }
    }
};

} // namespace kx::Sensor

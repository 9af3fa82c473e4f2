// One input frame of a run as the runtime sees it: a tensor over the frame's pixels,
// mapped for reading, with the frame kept so that the pixels stay in place.
#pragma once

#include "media/UMatmeta.h"
#include "ml/OrtApi.h"
#include "ml/TensorConversion.h"

namespace kx {

struct InputTensor {
    InputTensor(const cv::UMatmeta& frame, const OrtMemoryInfo* memory)
        : source(frame), mapped(source.image.getMat(cv::ACCESS_READ)), value(matToTensor(mapped, memory))
    {
    }

    // Declared in this order so that the tensor goes first, then the mapping, then the frame.
    cv::UMatmeta source;
    cv::Mat mapped;
    Ort::Value value;
};

} // namespace kx

// Frames shaped as model inputs, and the values of output tensors, for the runner's tests.
#pragma once

#include "media/UMatmeta.h"
#include "ml/OrtApi.h"

#include <opencv2/core.hpp>

#include <numeric>
#include <vector>

namespace kx::test {

// A continuous single-channel frame of `sizes` whose elements count up from `first`.
inline cv::UMatmeta countingFrame(const std::vector<int>& sizes, int depth, float first = 0.0f)
{
    cv::Mat counting(static_cast<int>(sizes.size()), sizes.data(), CV_32FC1);
    std::iota(counting.begin<float>(), counting.end<float>(), first);
    cv::Mat converted;
    counting.convertTo(converted, depth);
    cv::UMatmeta frame;
    converted.copyTo(frame.image);
    return frame;
}

// The elements of a float tensor, in order.
inline std::vector<float> floatsOf(const Ort::Value& tensor)
{
    const float* data = tensor.GetTensorData<float>();
    return {data, data + tensor.GetTensorTypeAndShapeInfo().GetElementCount()};
}

inline std::vector<float> counting(std::size_t count, float first, float step = 1.0f)
{
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = first + step * static_cast<float>(i);
    return values;
}

} // namespace kx::test

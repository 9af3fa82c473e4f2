// A width and a height, laid out like cv::Size, to which it converts.
#pragma once

#include <opencv2/core/types.hpp>

namespace kx::media {

template <class T>
struct SizeBase {
    T width = 0;
    T height = 0;

    operator cv::Size_<T>() const { return {width, height}; }
    friend bool operator==(const SizeBase&, const SizeBase&) = default;
};

} // namespace kx::media

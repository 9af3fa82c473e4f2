// What each matrix output of a kx.oriel box shows, from its output attributes: the Jitter
// matrix info that describes it to the patch and the image element type its frames are
// converted to before they are lent to the matrix.
#pragma once

#include "media/FourCC.h"
#include "platform/max/JitterApi.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx {

// The matrix outputs in outlet order, left to right.
enum MatrixOutput : std::size_t { depthOutput = 0, colorOutput, irOutput, playerOutput, pointcloudOutput };

struct OutputFormats {
    cv::Size depthSize;
    cv::Size colorSize;
    std::int32_t align = 0; // 0 each camera's own size, 1 the depth size, else the colour size
    bool depthmap = false;
    bool irmap = false;
    bool playermap = false;
    media::FourCC colorFormat = media::fourcc::none; // none: the colour output is off
    std::int32_t pointcloud = 0;                      // 0 off, 1 xyz, 2 xyzw
    t_symbol* depthType = nullptr;
    t_symbol* colorType = nullptr;
    t_symbol* irType = nullptr;
    std::size_t outputCount = 4; // 5 with the point-cloud output
};

// One info per output; an output that is off keeps the host's default info. Empty when the
// host refuses a default info.
std::vector<t_jit_matrix_info> outputInfos(const OutputFormats& formats);

// The image element type of output `index` (an OpenCV type code). The depth and infrared
// outputs follow the type of the info they were rebuilt from, the others the formats.
int outputElementType(std::size_t index, const t_jit_matrix_info& info, const OutputFormats& formats);

} // namespace kx

/*
 * Conversion functions used as steps of the transcode table. The ARGB functions reorder channels
 * through cv::UMatmeta::mixChannels, yuy2ToUyvy and toPlanes build their output directly with
 * OpenCV, the depth functions rescale 16-bit samples, and the decode functions hand the frame to
 * the decoder. Each result carries only its image.
 */
#include "media/TranscodeSteps.h"

#include "media/Decoder.h"
#include "media/ImageAllocation.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace kx::media {

cv::UMatmeta swapBgraArgb(const cv::UMatmeta& frame)
{
    // All four output channels are named, so mixChannels leaves no channel to zero.
    return frame.mixChannels({{0, 3}, {1, 2}, {2, 1}, {3, 0}});
}

cv::UMatmeta argbToRgb(const cv::UMatmeta& frame)
{
    // ARGB puts alpha at channel 0, so channels 1 to 3 hold red, green and blue and alpha is
    // dropped.
    return frame.mixChannels({{1, 0}, {2, 1}, {3, 2}});
}

cv::UMatmeta argbToBgr(const cv::UMatmeta& frame)
{
    return frame.mixChannels({{1, 2}, {2, 1}, {3, 0}});
}

cv::UMatmeta argbToRgba(const cv::UMatmeta& frame)
{
    return frame.mixChannels({{0, 3}, {1, 0}, {2, 1}, {3, 2}});
}

cv::UMatmeta yuy2ToUyvy(const cv::UMatmeta& frame)
{
    // One four-channel element is one macro-pixel, Y0 U Y1 V in, U Y0 V Y1 out.
    cv::UMat swapped = allocateLike(frame.image);
    // A header over the same memory as swapped, so the mix below fills swapped; it needs a row of
    // two-channel pixels divisible into groups of four values.
    cv::UMat out = swapped.reshape(4);
    // Pairs of (from, to): 0 and 1 change places, as do 2 and 3.
    constexpr std::array<int, 8> pairs{0, 1, 1, 0, 2, 3, 3, 2};
    cv::mixChannels(frame.image.reshape(4), out, pairs.data(), 4);
    cv::UMatmeta result;
    result.image = std::move(swapped);
    return result;
}

cv::UMatmeta toPlanes(const cv::UMatmeta& frame)
{
    const cv::UMat& source = frame.image;
    const int channels = source.channels();
    const int sizes[] = {1, channels, source.rows, source.cols};
    cv::UMat tensor(4, sizes, CV_MAKETYPE(source.depth(), 1));
    // Each plane is a 2-D view into the tensor, so the split writes straight into it.
    const int planeRows[] = {channels * source.rows, source.cols};
    // Example: a 480 x 640 BGR image gives a 1440 x 640 view, rows 0 to 479 for blue, 480 to 959
    // for green, 960 to 1439 for red.
    const cv::UMat rows = tensor.reshape(1, 2, planeRows);
    std::vector<cv::UMat> planes;
    planes.reserve(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        planes.push_back(rows.rowRange(c * source.rows, (c + 1) * source.rows));
    cv::split(source, planes);
    cv::UMatmeta result;
    result.image = std::move(tensor);
    return result;
}

cv::UMatmeta depthToFloat(const cv::UMatmeta& frame)
{
    // Example: 32768 becomes about 0.5.
    return frame.convertTo(CV_32F, 1.0 / 65535.0);
}

cv::UMatmeta depthTo8Bit(const cv::UMatmeta& frame)
{
    // Example: 257 becomes 1.
    return frame.convertTo(CV_8U, 255.0 / 65535.0);
}

cv::UMatmeta decodeToBgra(Decoder* decoder, const cv::UMatmeta& frame)
{
    // The decoder is not null here: StepRunner refuses a decode step without one.
    return decoder->decode(frame, fourcc::bgra);
}

cv::UMatmeta decodeToYuy2(Decoder* decoder, const cv::UMatmeta& frame)
{
    return decoder->decode(frame, fourcc::yuy2);
}

} // namespace kx::media

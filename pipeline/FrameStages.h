// The per-frame operations of the capture pipeline's output stages that need nothing of the
// object: each takes frames and the settings it reads, and returns a frame.
#pragma once

#include "media/FourCC.h"
#include "media/FrameType.h"
#include "media/RowStripes.h"
#include "media/UMatmeta.h"
#include "sensor/SensorTypes.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kx::Sensor {

// The bits of @onlyplayers, one per output that can be restricted to the players.
namespace OnlyPlayers {
inline constexpr std::int32_t depth = 1;
inline constexpr std::int32_t color = 2;
inline constexpr std::int32_t ir = 4;
inline constexpr std::int32_t pointcloud = 8;
} // namespace OnlyPlayers

// The infrared value that the gamma kernel takes as full scale.
inline constexpr int infraredFullScale = 13500;

// Whether @onlyplayers restricts a frame of this stream to the players: depth, colour,
// infrared and point cloud each have their bit; other streams never are.
inline bool restrictedToPlayers(const media::FrameType& type, std::int32_t onlyPlayers)
{
    switch (type.value()) {
    case media::FrameType::depth.value(): return (onlyPlayers & OnlyPlayers::depth) != 0;
    case media::FrameType::color.value(): return (onlyPlayers & OnlyPlayers::color) != 0;
    case media::FrameType::ir.value(): return (onlyPlayers & OnlyPlayers::ir) != 0;
    case media::FrameType::pointcloud.value(): return (onlyPlayers & OnlyPlayers::pointcloud) != 0;
    default: return false;
    }
}

// The frame with the pixels outside the players zero. Without a player map every mask is
// off; `force`, when it has a value, decides instead of the frame's stream.
inline cv::UMatmeta onlyPlayers(const cv::UMatmeta& frame, const cv::UMatmeta& players, std::optional<bool> force,
                                std::int32_t onlyPlayersBits)
{
    if (frame.image.empty() || players.image.empty())
        return frame;
    const bool masked = force.has_value() ? *force : restrictedToPlayers(frame.frameType, onlyPlayersBits);
    return masked ? frame.copyTo(players.image, cv::Scalar::all(0)) : frame;
}

// The frame through one camera's undistortion maps (CV_16SC2 and its interpolation table),
// into a frame of the maps' size with the frame's element type and metadata; colour is
// interpolated linearly, every other stream takes its nearest sample (depths must not be
// blended), and outside is 0.
inline cv::UMatmeta remapFrame(const cv::UMatmeta& frame, const cv::UMat& map1, const cv::UMat& map2)
{
    cv::UMat remapped(map1.size(), frame.image.type(), frame.image.usageFlags);
    if (frame.frameType == media::FrameType::color) {
        cv::remap(frame.image, remapped, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } else {
        // OpenCV's nearest-neighbour remap misreads a fixed-point pair: it is given the
        // positions as floats, which it rounds.
        cv::UMat positions(map1.usageFlags);
        cv::convertMaps(map1, map2, positions, cv::noArray(), CV_32FC2);
        cv::remap(frame.image, remapped, positions, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));
    }
    return frame.withImage(std::move(remapped));
}

// The frame in the element depth of `type`, times `scale`, with the frame's metadata. A
// conversion that would change nothing hands back the frame itself, sharing its pixels.
inline cv::UMatmeta convertOutput(const cv::UMatmeta& frame, int type, double scale)
{
    if (frame.image.empty() || (frame.image.depth() == CV_MAT_DEPTH(type) && scale == 1.0))
        return frame;
    cv::UMat converted(frame.image.usageFlags);
    media::convertRows(frame.image, converted, CV_MAT_DEPTH(type), scale, 0.0);
    return frame.withImage(std::move(converted));
}

// The camera delivers infrared as 8-bit images, the gamma kernel reads 16-bit ones in which
// infraredFullScale is full scale: 255 becomes 13500, each value v round(v * 13500 / 255).
// A frame that is not 8-bit is already in the kernel's range and passes unchanged.
inline cv::UMatmeta widenInfrared(const cv::UMatmeta& frame)
{
    if (frame.image.empty() || frame.image.depth() != CV_8U)
        return frame;
    cv::UMat widened(frame.image.usageFlags);
    media::convertRows(frame.image, widened, CV_16U, static_cast<double>(infraredFullScale) / 255.0, 0.0);
    return frame.withImage(std::move(widened));
}

// The infrared output image in the element depth of `type`: the camera image widened to the
// kernel's range and raised to `gammaInverse` by the processor's gamma kernel. With no gamma
// to apply an 8-bit output is the camera's image itself, which the widening and the kernel
// would give back value for value. A one-channel 8-bit image has 256 levels: each is widened
// and raised once, and the pixels are looked up, with the same values as the kernel's.
template <class Processor>
cv::UMatmeta infraredImage(const cv::UMatmeta& frame, int type, float gammaInverse, Processor& processor)
{
    if (frame.image.empty())
        return frame;
    const int depth = CV_MAT_DEPTH(type);
    if (gammaInverse == 0.f && frame.image.depth() == CV_8U && depth == CV_8U)
        return frame;
    cv::UMatmeta result = frame.withImage(cv::UMat(frame.image.size(), depth, frame.image.usageFlags));
    if (frame.image.type() != CV_8UC1) {
        processor.template image_gamma<unsigned short, infraredFullScale, 65535>(widenInfrared(frame), result.image,
                                                                                 gammaInverse);
        return result;
    }
    // The levels as an image of this frame (its key and time), so the kernel sees whose they are.
    cv::UMat ramp(1, 256, CV_8UC1, frame.image.usageFlags);
    {
        cv::Mat values = ramp.getMat(cv::ACCESS_WRITE);
        for (int level = 0; level < 256; ++level)
            values.at<std::uint8_t>(level) = static_cast<std::uint8_t>(level);
    }
    const cv::UMatmeta levels = frame.withImage(std::move(ramp));
    cv::UMat table(1, 256, depth, frame.image.usageFlags);
    processor.template image_gamma<unsigned short, infraredFullScale, 65535>(widenInfrared(levels), table,
                                                                             gammaInverse);
    media::lookUpRows(frame.image, table, result.image);
    return result;
}

// Checks that `other` can be paired with the depth frame under `align` and returns both
// unchanged: the device aligns the frames, this only refuses a pairing it cannot serve.
// Aligned to colour, the depth frame must be 16-bit depth ("Z16 ") for every stream but
// colour; a set without a depth frame has nothing to check. Colour cannot be aligned to
// depth.
inline std::pair<cv::UMatmeta, cv::UMatmeta> alignToColor(const cv::UMatmeta& depth, const cv::UMatmeta& other,
                                                          AlignData align)
{
    const std::int32_t type = other.frameType.value();
    const bool toColor = align == AlignData::color || align == AlignData::colorcpu;
    const bool depthLike = type == media::FrameType::none.value() || type == media::FrameType::depth.value() ||
                           type == media::FrameType::ir.value() || type == media::FrameType::player.value();
    if (depthLike && toColor) {
        if (!depth.image.empty() && depth.format != media::fourcc::z16)
            throw std::runtime_error("Align to color requires Z16 depth data");
    } else if (type == media::FrameType::color.value() && align == AlignData::depth) {
        throw std::runtime_error("Invalid or unsupported align");
    }
    return {depth, other};
}

} // namespace kx::Sensor

/*
 * Builds the text reported for a malformed frame, naming the depth, color and infrared streams in
 * words and any other stream by its number.
 */
#include "media/MalformedFrame.h"

#include <fmt/format.h>

namespace kx::media {

std::string streamName(FrameType stream)
{
    if (stream == FrameType::depth)
        return "depth";
    if (stream == FrameType::color)
        return "color";
    if (stream == FrameType::ir)
        return "infrared";
    return fmt::format("category {}", stream.value());
}

std::string describe(const MalformedFrame& malformed)
{
    return fmt::format("Malformed {} frame: {}", streamName(malformed.stream()), malformed.what());
}

} // namespace kx::media

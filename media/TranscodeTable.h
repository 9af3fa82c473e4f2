// The pixel-format conversions the system knows: per (source, target) pair, a short list
// of steps.
#pragma once

#include "media/FourCC.h"
#include "media/UMatmeta.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kx::media {

class Decoder;

// A cv::cvtColor code, a conversion function, or a step that decodes through a decoder.
using TranscodeStep = std::variant<int, std::function<cv::UMatmeta(const cv::UMatmeta&)>,
                                   std::function<cv::UMatmeta(Decoder*, const cv::UMatmeta&)>>;

// Keyed by transcodeKey.
using TranscodeTable = std::unordered_map<std::uint64_t, std::vector<TranscodeStep>>;

// The source code in the low 32 bits, the target code in the high 32 bits.
constexpr std::uint64_t transcodeKey(const FourCC& source, const FourCC& target)
{
    return std::uint64_t{source.code()} | (std::uint64_t{target.code()} << 32);
}

// Conversions in software, built once.
const TranscodeTable& softwareTranscodes();
// The JPEG rows that decode through a hardware decoder, built once.
const TranscodeTable& acceleratedTranscodes();

} // namespace kx::media

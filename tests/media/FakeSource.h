// A stand-in for the device frames and tensors that frames wrap: it owns pixel bytes, and
// its visitor hands out a view of them with the stored metadata.
#pragma once

#include "media/UMatmeta.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace kx::test {

struct FakeSource {
    cv::Mat pixels; // owns the bytes; the frame gets a header over them
    media::FourCC format;
    media::FrameType type;
    media::SequenceNumber sequence;
    std::chrono::microseconds time{0};
};

inline media::FrameFields visitFakeSource(const std::shared_ptr<FakeSource>& source)
{
    if (!source || source->pixels.empty())
        return {};
    cv::Mat view(source->pixels.rows, source->pixels.cols, source->pixels.type(), source->pixels.data,
                 source->pixels.step);
    return {view, source->format, source->type, source->sequence, source->time};
}

// Registers the visitor once per process, as the device set-up does at load.
inline void registerFakeSource()
{
    media::FrameVisitors::add<std::shared_ptr<FakeSource>>(&visitFakeSource);
}

inline std::shared_ptr<FakeSource> makeSource(cv::Mat pixels, media::FourCC format,
                                              media::FrameType type = media::FrameType::color,
                                              std::int64_t sequence = 0, std::int64_t micros = 0)
{
    return std::make_shared<FakeSource>(FakeSource{std::move(pixels), format, type,
                                                   media::SequenceNumber(sequence),
                                                   std::chrono::microseconds(micros)});
}

// A frame that owns a copy of `pixels`, with the given format and metadata.
inline cv::UMatmeta makeFrame(const cv::Mat& pixels, media::FourCC format,
                              media::FrameType type = media::FrameType::color,
                              std::int64_t sequence = 0, std::int64_t micros = 0)
{
    cv::UMatmeta frame;
    pixels.copyTo(frame.image);
    frame.format = format;
    frame.frameType = type;
    frame.sequence = media::SequenceNumber(sequence);
    frame.time = std::chrono::microseconds(micros);
    return frame;
}

inline cv::Mat pixelsOf(const cv::UMatmeta& frame)
{
    return frame.image.getMat(cv::ACCESS_READ).clone();
}

} // namespace kx::test

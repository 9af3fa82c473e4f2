#include "sensor/DeviceFrame.h"

#include "media/FourCC.h"
#include "media/MalformedFrame.h"
#include "sensor/DeviceFrameTraits.h"

#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace kx::Sensor {
namespace {

using Type = dai::RawImgFrame::Type;

struct Shape {
    std::uint64_t rows;
    std::uint64_t cols;
    int elementType;
};

Shape shapeOf(const dai::ImgFrame& frame, std::uint64_t width, std::uint64_t height)
{
    switch (frame.getType()) {
    case Type::YUV420p:
    case Type::NV12:
    case Type::NV21: return {height * 3 / 2, width, CV_8UC1};
    case Type::RGB888p:
    case Type::BGR888p:
    case Type::RGB888i:
    case Type::BGR888i: return {height, width, CV_8UC3};
    case Type::RAW16: return {height, width, CV_16UC1};
    case Type::RAW8:
    case Type::GRAY8: return {height, width, CV_8UC1};
    case Type::RGBF16F16F16p:
    case Type::BGRF16F16F16p:
    case Type::RGBF16F16F16i:
    case Type::BGRF16F16F16i: return {height, width, CV_16FC3};
    case Type::GRAYF16: return {height, width, CV_16FC1};
    default: return {1, frame.getData().size(), CV_8UC1}; // opaque bytes, such as a bitstream
    }
}

media::FourCC fourccOf(Type type)
{
    switch (type) {
    case Type::YUV420p: return media::fourcc::i420;
    case Type::RGB888p: return media::fourcc::rgbp;
    case Type::BGR888p: return media::fourcc::bgrp;
    case Type::RGB888i: return media::fourcc::rgb;
    case Type::BGR888i: return media::fourcc::bgr;
    case Type::RAW16: return media::fourcc::z16;
    case Type::RAW8: return media::fourcc::raw8;
    case Type::NV12: return media::fourcc::nv12;
    case Type::NV21: return media::fourcc::nv21;
    case Type::GRAY8: return media::fourcc::grey;
    case Type::GRAYF16: return media::fourcc::y16f;
    default: return media::fourcc::none;
    }
}

// A bitstream that begins with a JPEG start of image is one JPEG picture, as a JPEG
// encoder sends it; any other bitstream stays opaque.
media::FourCC fourccOf(const dai::ImgFrame& frame)
{
    if (frame.getType() != Type::BITSTREAM)
        return fourccOf(frame.getType());
    const auto& data = frame.getData();
    const bool jpeg = data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    return jpeg ? media::fourcc::jpeg : media::fourcc::none;
}

// The type's name as the camera library spells it.
const char* typeName(Type type)
{
    static constexpr std::pair<Type, const char*> names[] = {
        {Type::YUV422i, "YUV422i"}, {Type::YUV444p, "YUV444p"}, {Type::YUV420p, "YUV420p"},
        {Type::YUV422p, "YUV422p"}, {Type::YUV400p, "YUV400p"}, {Type::RGBA8888, "RGBA8888"},
        {Type::RGB161616, "RGB161616"}, {Type::RGB888p, "RGB888p"}, {Type::BGR888p, "BGR888p"},
        {Type::RGB888i, "RGB888i"}, {Type::BGR888i, "BGR888i"}, {Type::LUT2, "LUT2"}, {Type::LUT4, "LUT4"},
        {Type::LUT16, "LUT16"}, {Type::RAW16, "RAW16"}, {Type::RAW14, "RAW14"}, {Type::RAW12, "RAW12"},
        {Type::RAW10, "RAW10"}, {Type::RAW8, "RAW8"}, {Type::PACK10, "PACK10"}, {Type::PACK12, "PACK12"},
        {Type::YUV444i, "YUV444i"}, {Type::NV12, "NV12"}, {Type::NV21, "NV21"}, {Type::BITSTREAM, "BITSTREAM"},
        {Type::HDR, "HDR"}, {Type::RGBF16F16F16p, "RGBF16F16F16p"}, {Type::BGRF16F16F16p, "BGRF16F16F16p"},
        {Type::RGBF16F16F16i, "RGBF16F16F16i"}, {Type::BGRF16F16F16i, "BGRF16F16F16i"}, {Type::GRAY8, "GRAY8"},
        {Type::GRAYF16, "GRAYF16"}, {Type::NONE, "NONE"}};
    for (const auto& [known, name] : names)
        if (known == type)
            return name;
    return "unknown";
}

// The view of the frame's bytes; a frame without a size, or whose bytes do not fill its
// shape, is malformed.
cv::Mat checkedView(const dai::ImgFrame& frame, media::FrameType stream)
{
    try {
        return imgFrameToMat(frame);
    } catch (const std::runtime_error& e) {
        throw media::MalformedFrame(stream, e.what());
    }
}

// What the stages read of each stream: depth in millimetres as 16-bit samples, every other
// stream in a pixel format the transcoder knows (a bitstream only when it is a JPEG image).
void checkFormat(const dai::ImgFrame& frame, media::FrameType stream)
{
    if (stream == media::FrameType::depth) {
        if (frame.getType() != Type::RAW16)
            throw media::MalformedFrame(
                stream, fmt::format("device image of type {} is not RAW16 depth", typeName(frame.getType())));
    } else if (fourccOf(frame) == media::fourcc::none) {
        throw media::MalformedFrame(
            stream, fmt::format("device image of type {} has no known pixel format", typeName(frame.getType())));
    }
}

} // namespace

cv::Mat imgFrameToMat(const dai::ImgFrame& frame)
{
    const std::uint64_t width = frame.getWidth();
    const std::uint64_t height = frame.getHeight();
    // Sizes beyond INT_MAX read as signed are not positive either.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
        throw std::runtime_error("ImgFrame metadata not valid (width or height <= 0)");

    const Shape shape = shapeOf(frame, width, height);
    const auto& data = frame.getData();
    // Wide enough that no product of the frame's sizes can overflow.
    const unsigned __int128 expected =
        static_cast<unsigned __int128>(shape.rows) * shape.cols * CV_ELEM_SIZE(shape.elementType);
    if (expected != data.size())
        throw std::runtime_error(fmt::format(
            "device image does not have size needed to satisfy OpenCV; expected {}, actual {}", expected,
            data.size()));
    if (shape.rows > INT_MAX || shape.cols > INT_MAX)
        throw std::runtime_error(fmt::format("device image of {} bytes is too large for OpenCV", data.size()));

    // The view writes nothing itself; the frame's bytes are shared, not copied.
    return cv::Mat(static_cast<int>(shape.rows), static_cast<int>(shape.cols), shape.elementType,
                   const_cast<std::uint8_t*>(data.data()));
}

media::FrameFields visitImgFrame(const std::shared_ptr<dai::ImgFrame>& frame)
{
    if (!frame || frame->getWidth() == 0 || frame->getHeight() == 0 || frame->getData().empty())
        return {cv::Mat(), media::fourcc::none, media::FrameType::none, media::SequenceNumber(0),
                std::chrono::microseconds(0)};
    const auto hostTime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(frame->getTimestamp().time_since_epoch());
    const media::FrameType stream = deviceFrameType(*frame);
    // Whoever converts the frame gives it up; the error says which stream sent it.
    cv::Mat view = checkedView(*frame, stream);
    return {std::move(view), fourccOf(*frame), stream, media::SequenceNumber(deviceFrameKey(*frame)),
            std::chrono::duration_cast<std::chrono::microseconds>(hostTime)};
}

cv::UMatmeta checkedDeviceFrame(const std::shared_ptr<dai::ImgFrame>& frame)
{
    const media::FrameType stream = deviceFrameType(*frame);
    // Checked here, not left to the wrap: the wrap makes an empty frame of a frame without
    // a size or bytes, which a set would then be missing without a word.
    checkedView(*frame, stream);
    checkFormat(*frame, stream);
    return cv::UMatmeta(frame);
}

} // namespace kx::Sensor

#include "media/JpegDecoding.h"

#include "media/MalformedFrame.h"

#include <opencv2/imgcodecs.hpp>

namespace kx::media {

namespace {

bool isStartOfFrame(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

cv::UMatmeta decodeJpeg(const cv::UMatmeta& frame, int flags, const char* failure)
{
    const cv::Mat mapped = frame.image.getMat(cv::ACCESS_READ);
    const cv::Mat contiguous = mapped.isContinuous() ? mapped : mapped.clone();
    const cv::Mat bytes(1, static_cast<int>(contiguous.total() * contiguous.elemSize()), CV_8UC1,
                        contiguous.data);
    if (!jpegFrameSize({bytes.data, bytes.total()}))
        throw MalformedFrame(frame.frameType, "Invalid JPEG image");
    // Decoded into a fresh image, never into one allocated beforehand: the decoder leaves
    // its destination untouched when the stream fails to parse, which would pass stale
    // memory off as pixels. Orientation tags are ignored, so the size stays the stream's.
    const cv::Mat decoded = cv::imdecode(bytes, flags | cv::IMREAD_IGNORE_ORIENTATION);
    if (decoded.empty())
        throw MalformedFrame(frame.frameType, failure);
    cv::UMatmeta result;
    // The image takes over the decoded memory without a copy.
    result.image = decoded.getUMat(cv::ACCESS_RW, frame.image.usageFlags);
    return result;
}

} // namespace

std::optional<cv::Size> jpegFrameSize(std::span<const unsigned char> bytes)
{
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    std::size_t p = 2;
    // Every read below stays within the ten bytes this check guarantees.
    while (bytes.size() - p >= 10) {
        const unsigned char marker = bytes[p + 1];
        if (bytes[p] != 0xFF || marker == 0x00 || marker == 0xFF)
            return std::nullopt;
        if (isStartOfFrame(marker)) {
            const int height = bytes[p + 5] * 256 + bytes[p + 6];
            const int width = bytes[p + 7] * 256 + bytes[p + 8];
            return cv::Size(width, height);
        }
        p += static_cast<std::size_t>(bytes[p + 2] * 256 + bytes[p + 3]) + 2;
        if (p > bytes.size())
            return std::nullopt;
    }
    return std::nullopt;
}

cv::UMatmeta decodeJpegColor(const cv::UMatmeta& frame)
{
    return decodeJpeg(frame, cv::IMREAD_COLOR, "transcode error JPEG -> BGR");
}

cv::UMatmeta decodeJpegGrey(const cv::UMatmeta& frame)
{
    return decodeJpeg(frame, cv::IMREAD_GRAYSCALE, "transcode error JPEG -> Y8 grayscale");
}

} // namespace kx::media

#include "media/Nv12Conversions.h"

#include "media/RowStripes.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <bit>
#include <cstdint>

namespace kx::media {

namespace {

// Channels of the four-channel results: RGBA in, ARGB out.
constexpr std::array<int, 8> rgbaToArgb{0, 1, 1, 2, 2, 3, 3, 0};

// RGBA to ARGB where it stands: on a little-endian processor a pixel's four bytes read as one
// number with red lowest, so alpha moves to the lowest byte by rotating it one byte left.
void rotateEachPixel(cv::Mat& rgba)
{
    static_assert(std::endian::native == std::endian::little);
    // In locals: the stores through the pixels could alias the image's own fields.
    const int width = rgba.cols;
    const int height = rgba.rows;
    for (int y = 0; y < height; ++y) {
        auto* pixel = rgba.ptr<std::uint32_t>(y);
        int x = 0;
#if CV_SIMD128
        for (; x + 8 <= width; x += 8) {
            const cv::v_uint32x4 low = cv::v_load(pixel + x);
            const cv::v_uint32x4 high = cv::v_load(pixel + x + 4);
            cv::v_store(pixel + x, (low << 8) | (low >> 24));
            cv::v_store(pixel + x + 4, (high << 8) | (high >> 24));
        }
#endif
        for (; x < width; ++x)
            pixel[x] = (pixel[x] << 8) | (pixel[x] >> 24);
    }
}

bool isNv12(const cv::UMat& image)
{
    return !image.empty() && image.type() == CV_8UC1 && image.dims == 2 && image.rows % 3 == 0 &&
           image.cols % 2 == 0;
}

cv::UMatmeta withPixels(cv::UMat pixels)
{
    cv::UMatmeta result;
    result.image = std::move(pixels);
    return result;
}

// The whole picture in the library's one call: on an OpenCL device, where it runs there,
// and for a shape that is not NV12, which the library refuses with its own message.
cv::UMat convertWhole(const cv::UMat& source, int code, bool argb)
{
    cv::UMat converted(source.usageFlags);
    cv::cvtColor(source, converted, code);
    if (!argb)
        return converted;
    cv::UMat rotated(converted.size(), converted.type(), converted.usageFlags);
    cv::mixChannels(converted, rotated, rgbaToArgb.data(), 4);
    return rotated;
}

cv::UMatmeta convert(const cv::UMatmeta& frame, int code, int channels, bool argb = false)
{
    const cv::UMat& source = frame.image;
    if (cv::ocl::useOpenCL() || !isNv12(source))
        return withPixels(convertWhole(source, code, argb));

    const int height = source.rows / 3 * 2;
    const int width = source.cols;
    cv::UMat converted(height, width, CV_8UC(channels), source.usageFlags);
    {
        const cv::Mat in = source.getMat(cv::ACCESS_READ);
        cv::Mat out = converted.getMat(cv::ACCESS_WRITE);
        const cv::Mat luma = in.rowRange(0, height);
        // Each row of U V pairs serves two rows of luma.
        const cv::Mat chroma(height / 2, width / 2, CV_8UC2, const_cast<uchar*>(in.ptr(height)), in.step[0]);
        forEachRowStripe(height / 2, static_cast<long long>(height) * width, [&](const cv::Range& pairs) {
            const cv::Range rows(pairs.start * 2, pairs.end * 2);
            cv::Mat target = out.rowRange(rows);
            cv::cvtColorTwoPlane(luma.rowRange(rows), chroma.rowRange(pairs), target, code);
            if (argb)
                rotateEachPixel(target);
        });
    }
    return withPixels(std::move(converted));
}

} // namespace

cv::UMatmeta nv12ToRgb(const cv::UMatmeta& frame)
{
    return convert(frame, cv::COLOR_YUV2RGB_NV12, 3);
}

cv::UMatmeta nv12ToBgr(const cv::UMatmeta& frame)
{
    return convert(frame, cv::COLOR_YUV2BGR_NV12, 3);
}

cv::UMatmeta nv12ToRgba(const cv::UMatmeta& frame)
{
    return convert(frame, cv::COLOR_YUV2RGBA_NV12, 4);
}

cv::UMatmeta nv12ToBgra(const cv::UMatmeta& frame)
{
    return convert(frame, cv::COLOR_YUV2BGRA_NV12, 4);
}

cv::UMatmeta nv12ToArgb(const cv::UMatmeta& frame)
{
    return convert(frame, cv::COLOR_YUV2RGBA_NV12, 4, true);
}

} // namespace kx::media

#include "media/UyvyConversions.h"

#include <opencv2/core.hpp>

#include <stdexcept>

namespace kx::media {

namespace {

// BT.601 studio range (Y 16..235, chroma 16..240) in 16-bit fixed point:
// Y = 0.257R + 0.504G + 0.098B + 16, Cb = -0.148R - 0.291G + 0.439B + 128,
// Cr = 0.439R - 0.368G - 0.071B + 128.
constexpr int shift = 16;
constexpr int fixed(double c) { return static_cast<int>(c * (1 << shift) + (c >= 0 ? 0.5 : -0.5)); }
constexpr int yR = fixed(0.257), yG = fixed(0.504), yB = fixed(0.098);
constexpr int uR = fixed(-0.148), uG = fixed(-0.291), uB = fixed(0.439);
constexpr int vR = fixed(0.439), vG = fixed(-0.368), vB = fixed(-0.071);
// Offsets with rounding; chroma works on the sum of a pair, so one more bit.
constexpr int yOffset = (16 << shift) + (1 << (shift - 1));
constexpr int cOffset = (128 << (shift + 1)) + (1 << shift);

// One row of pixels with Cn channels, R, G and B at those indices.
template <int Cn, int R, int G, int B>
void packRow(const uchar* src, uchar* dst, int width)
{
    for (int x = 0; x < width; x += 2, src += 2 * Cn, dst += 4) {
        const int r0 = src[R], g0 = src[G], b0 = src[B];
        const int r1 = src[Cn + R], g1 = src[Cn + G], b1 = src[Cn + B];
        const int r = r0 + r1, g = g0 + g1, b = b0 + b1;
        dst[0] = static_cast<uchar>((uR * r + uG * g + uB * b + cOffset) >> (shift + 1));
        dst[1] = static_cast<uchar>((yR * r0 + yG * g0 + yB * b0 + yOffset) >> shift);
        dst[2] = static_cast<uchar>((vR * r + vG * g + vB * b + cOffset) >> (shift + 1));
        dst[3] = static_cast<uchar>((yR * r1 + yG * g1 + yB * b1 + yOffset) >> shift);
    }
}

using RowPacker = void (*)(const uchar*, uchar*, int);

cv::UMatmeta packToUyvy(const cv::UMatmeta& frame, int type, const char* error, RowPacker pack)
{
    const cv::UMat& source = frame.image;
    if (source.type() != type || source.dims > 2 || source.cols % 2 != 0)
        throw std::runtime_error(error);
    cv::UMatmeta result;
    result.image = cv::UMat(source.size(), CV_8UC2, source.usageFlags);
    {
        const cv::Mat in = source.getMat(cv::ACCESS_READ);
        cv::Mat out = result.image.getMat(cv::ACCESS_WRITE);
        cv::parallel_for_(cv::Range(0, in.rows), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y)
                pack(in.ptr(y), out.ptr(y), in.cols);
        });
    }
    return result;
}

} // namespace

cv::UMatmeta bgraToUyvy(const cv::UMatmeta& frame)
{
    return packToUyvy(frame, CV_8UC4, "transcode error BGRA -> UYVY", &packRow<4, 2, 1, 0>);
}

cv::UMatmeta rgbToUyvy(const cv::UMatmeta& frame)
{
    return packToUyvy(frame, CV_8UC3, "transcode error BGR -> UYVY", &packRow<3, 0, 1, 2>);
}

cv::UMatmeta nv12ToUyvy(const cv::UMatmeta& frame)
{
    const cv::UMat& source = frame.image;
    if (source.type() != CV_8UC1 || source.dims > 2 || source.rows % 3 != 0 || source.cols % 2 != 0)
        throw std::runtime_error("transcode error NV12 -> UYVY");
    const int height = source.rows * 2 / 3;
    const int width = source.cols;
    cv::UMatmeta result;
    result.image = cv::UMat(height, width, CV_8UC2, source.usageFlags);
    if (height == 0)
        return result;
    // Not const only because views are built over it; nothing writes through them.
    cv::Mat in = source.getMat(cv::ACCESS_READ);
    cv::Mat out = result.image.getMat(cv::ACCESS_WRITE);
    // Interleaving a chroma row (U V U V ...) byte by byte with a luma row gives
    // U Y0 V Y1 ... So even and odd output rows are each one merge of the chroma plane
    // with every other luma row.
    const cv::Mat chroma(height / 2, width, CV_8UC1, in.ptr(height), in.step[0]);
    for (int parity = 0; parity < 2; ++parity) {
        const cv::Mat planes[] = {chroma, cv::Mat(height / 2, width, CV_8UC1, in.ptr(parity), in.step[0] * 2)};
        cv::Mat rows(height / 2, width, CV_8UC2, out.ptr(parity), out.step[0] * 2);
        cv::merge(planes, 2, rows);
    }
    return result;
}

} // namespace kx::media

#include "media/UyvyConversions.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#include <stdexcept>

namespace kx::media {

namespace {

// BT.601 studio range (Y 16..235, chroma 16..240) in 14-bit fixed point, small enough for
// 16-bit multipliers: Y = 0.257R + 0.504G + 0.098B + 16, Cb = -0.148R - 0.291G + 0.439B
// + 128, Cr = 0.439R - 0.368G - 0.071B + 128.
constexpr int shift = 14;
constexpr short fixed(double c) { return static_cast<short>(c * (1 << shift) + (c >= 0 ? 0.5 : -0.5)); }
constexpr short yR = fixed(0.257), yG = fixed(0.504), yB = fixed(0.098);
constexpr short uR = fixed(-0.148), uG = fixed(-0.291), uB = fixed(0.439);
constexpr short vR = fixed(0.439), vG = fixed(-0.368), vB = fixed(-0.071);
// Offsets with rounding; chroma works on the sum of a pair, so one more bit.
constexpr int yOffset = (16 << shift) + (1 << (shift - 1));
constexpr int cOffset = (128 << (shift + 1)) + (1 << shift);

// The two pixels of a pair from the start of `src`, R, G and B at those indices.
template <int Cn, int R, int G, int B>
void packPair(const uchar* src, uchar* dst)
{
    const int r0 = src[R], g0 = src[G], b0 = src[B];
    const int r1 = src[Cn + R], g1 = src[Cn + G], b1 = src[Cn + B];
    const int r = r0 + r1, g = g0 + g1, b = b0 + b1;
    dst[0] = static_cast<uchar>((uR * r + uG * g + uB * b + cOffset) >> (shift + 1));
    dst[1] = static_cast<uchar>((yR * r0 + yG * g0 + yB * b0 + yOffset) >> shift);
    dst[2] = static_cast<uchar>((vR * r + vG * g + vB * b + cOffset) >> (shift + 1));
    dst[3] = static_cast<uchar>((yR * r1 + yG * g1 + yB * b1 + yOffset) >> shift);
}

#if CV_SIMD128
// Eight pixels of R, G and B as 16-bit lanes: their luma as 32-bit lanes, low four then
// high four. The blue lanes are paired with 256 so that one multiply-add also adds the
// offset (yOffset is 1056 x 256).
void luma(const cv::v_int16x8& r, const cv::v_int16x8& g, const cv::v_int16x8& b, cv::v_int32x4& low,
          cv::v_int32x4& high)
{
    static_assert(yOffset == 1056 * 256);
    const cv::v_int16x8 rgWeights(yR, yG, yR, yG, yR, yG, yR, yG);
    const cv::v_int16x8 bOffsetWeights(yB, 1056, yB, 1056, yB, 1056, yB, 1056);
    const cv::v_int16x8 k = cv::v_setall_s16(256);
    cv::v_int16x8 rg0, rg1, bk0, bk1;
    cv::v_zip(r, g, rg0, rg1);
    cv::v_zip(b, k, bk0, bk1);
    low = (cv::v_dotprod(rg0, rgWeights) + cv::v_dotprod(bk0, bOffsetWeights)) >> shift;
    high = (cv::v_dotprod(rg1, rgWeights) + cv::v_dotprod(bk1, bOffsetWeights)) >> shift;
}

// Eight pixels: the chroma of their four pairs. A multiply-add of neighbouring lanes is
// exactly the sum over a pair.
cv::v_int32x4 chroma(const cv::v_int16x8& r, const cv::v_int16x8& g, const cv::v_int16x8& b, short wr, short wg,
                     short wb)
{
    const cv::v_int32x4 sum = cv::v_dotprod(r, cv::v_setall_s16(wr)) + cv::v_dotprod(g, cv::v_setall_s16(wg)) +
                              cv::v_dotprod(b, cv::v_setall_s16(wb));
    return (sum + cv::v_setall_s32(cOffset)) >> (shift + 1);
}

cv::v_int16x8 wide(const cv::v_uint16x8& v) { return cv::v_reinterpret_as_s16(v); }

// Sixteen pixels, given as planes: 32 bytes of U Y0 V Y1.
void pack16(const cv::v_uint8x16& r8, const cv::v_uint8x16& g8, const cv::v_uint8x16& b8, uchar* dst)
{
    cv::v_uint16x8 r[2], g[2], b[2];
    cv::v_expand(r8, r[0], r[1]);
    cv::v_expand(g8, g[0], g[1]);
    cv::v_expand(b8, b[0], b[1]);
    cv::v_int16x8 y[2], u[2], v[2];
    for (int half = 0; half < 2; ++half) {
        cv::v_int32x4 low, high;
        luma(wide(r[half]), wide(g[half]), wide(b[half]), low, high);
        y[half] = cv::v_pack(low, high);
    }
    // Four pairs per half: pack both halves' chroma into one vector of eight.
    const auto chromaOf = [&](int half, short wr, short wg, short wb) {
        return chroma(wide(r[half]), wide(g[half]), wide(b[half]), wr, wg, wb);
    };
    const cv::v_int16x8 us = cv::v_pack(chromaOf(0, uR, uG, uB), chromaOf(1, uR, uG, uB));
    const cv::v_int16x8 vs = cv::v_pack(chromaOf(0, vR, vG, vB), chromaOf(1, vR, vG, vB));
    cv::v_zip(us, vs, u[0], v[0]); // U0 V0 U1 V1 ... then U4 V4 ...
    const cv::v_uint8x16 uv = cv::v_pack_u(u[0], v[0]);
    cv::v_store_interleave(dst, uv, cv::v_pack_u(y[0], y[1]));
}
#endif

// One row of pixels with Cn channels, R, G and B at those indices.
template <int Cn, int R, int G, int B>
void packRow(const uchar* src, uchar* dst, int width)
{
    int x = 0;
#if CV_SIMD128
    for (; x + 16 <= width; x += 16, src += 16 * Cn, dst += 32) {
        cv::v_uint8x16 c[4];
        if constexpr (Cn == 3)
            cv::v_load_deinterleave(src, c[0], c[1], c[2]);
        else
            cv::v_load_deinterleave(src, c[0], c[1], c[2], c[3]);
        pack16(c[R], c[G], c[B], dst);
    }
#endif
    for (; x < width; x += 2, src += 2 * Cn, dst += 4)
        packPair<Cn, R, G, B>(src, dst);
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

cv::UMatmeta bgrToUyvy(const cv::UMatmeta& frame)
{
    return packToUyvy(frame, CV_8UC3, "transcode error BGR -> UYVY", &packRow<3, 2, 1, 0>);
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

// Every row of the software transcode table on tiny uniform images: the channels and depth
// of the result, and each channel of a known colour landing where the target layout says.
#include "media/Transcode.h"
#include "media/TranscodeTable.h"
#include "media/Transcoder.h"

#include "FakeSource.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace {

using kx::media::FourCC;
using kx::media::FrameType;
using kx::test::makeFrame;
namespace fourcc = kx::media::fourcc;

// A uniform 4 x 2 source image of one colour and what each target should show of it.
struct Source {
    // The image handed to makeFrame: a uniform 4 x 2 picture for the plain sources, a 3 x 4 byte
    // buffer for NV12, two-channel packed bytes for UYVY and YUY2, and a one-row encoded stream
    // for JPEG.
    cv::Mat pixels;
    // Stays empty for NV12, UYVY, YUY2 and JPEG, which have no nchw row, so it is only read when
    // the target is nchw.
    std::vector<double> channels; // the source's own channels, in order (planar targets)
    double r, g, b, a;            // a: the alpha of four-channel targets
    double grey;                  // the grey target
    double y, u, v;               // the UYVY target
    // The largest absolute difference per channel that EXPECT_NEAR accepts; 1e-4 for the 16-bit
    // sources means integer targets must match exactly while the float grey may differ by
    // rounding.
    double tolerance;
};

// R 200, G 100, B 30, alpha 180. Studio-range BT.601: Y 121, U 82, V 177; the image
// library's grey is 122.
constexpr double R = 200, G = 100, B = 30, A = 180, Y = 121, U = 82, V = 177;
// 0x8080 is 32896, and 32896 / 257 is exactly 128, which is why the comment can promise 128 after
// scaling.
constexpr std::uint16_t deep = 0x8080; // 16-bit sample; 128 once scaled to 8 bits

// cv::Mat takes rows first, so this is 2 rows by 4 columns, the cv::Size(4, 2) the test later
// asserts; the scalar's channel order is stored as given.
cv::Mat uniform(int type, cv::Scalar value) { return cv::Mat(2, 4, type, value); }

// Two rows of two 4-byte cells, each cell covering two pixels with one shared U and V. With
// lumaFirst false the bytes go U Y V Y; with true, i ^ 1 swaps neighbours and reads cell[1],
// cell[0], cell[3], cell[2], giving Y U Y V.
cv::Mat yuv422(bool lumaFirst)
{
    cv::Mat bytes(2, 8, CV_8UC1);
    for (int row = 0; row < 2; ++row)
        for (int pair = 0; pair < 2; ++pair) {
            uchar* p = bytes.ptr(row) + pair * 4;
            const uchar cell[4] = {uchar(U), uchar(Y), uchar(V), uchar(Y)};
            for (int i = 0; i < 4; ++i)
                p[i] = lumaFirst ? cell[i ^ 1] : cell[i];
        }
    // Reinterprets the 8 byte columns as 4 two-channel pixels, so the frame is a 2 x 4 CV_8UC2
    // image of the shape the packed 4:2:2 formats use.
    return bytes.reshape(2);
}

// NV12 for a 4 x 2 picture needs 2 * 3 / 2 = 3 rows: rows 0 and 1 hold luma, and row 2 holds the U
// V pairs that the 2 x 2 blocks share.
cv::Mat nv12Bytes()
{
    cv::Mat bytes(3, 4, CV_8UC1, cv::Scalar(Y));
    for (int x = 0; x < 4; x += 2) {
        bytes.at<uchar>(2, x) = uchar(U);
        bytes.at<uchar>(2, x + 1) = uchar(V);
    }
    return bytes;
}

// imencode expects BGR channel order, hence {B, G, R}; the encoded bytes are copied out of the
// local vector and laid out as one single-channel row.
cv::Mat jpegStream()
{
    std::vector<uchar> stream;
    cv::imencode(".jpg", uniform(CV_8UC3, {B, G, R}), stream, {cv::IMWRITE_JPEG_QUALITY, 100});
    return cv::Mat(stream, true).reshape(1, 1);
}

// Built once on first use; the test looks sources up with at(), so a row whose source format has
// no entry here throws out_of_range instead of passing silently.
const std::map<std::uint32_t, Source>& sources()
{
    static const std::map<std::uint32_t, Source> all = [] {
        const double grey = 122;
        std::map<std::uint32_t, Source> s;
        // Fields in order: pixels, channels, r, g, b, a, grey, y, u, v, tolerance; three-channel
        // sources expect an alpha of 255 in four-channel targets.
        s[fourcc::bgr.code()] = {uniform(CV_8UC3, {B, G, R}), {B, G, R}, R, G, B, 255, grey, Y, U, V, 1};
        s[fourcc::rgb.code()] = {uniform(CV_8UC3, {R, G, B}), {R, G, B}, R, G, B, 255, grey, Y, U, V, 1};
        s[fourcc::bgra.code()] = {uniform(CV_8UC4, {B, G, R, A}), {B, G, R, A}, R, G, B, A, grey, Y, U, V, 1};
        s[fourcc::rgba.code()] = {uniform(CV_8UC4, {R, G, B, A}), {R, G, B, A}, R, G, B, A, grey, Y, U, V, 1};
        s[fourcc::argb.code()] = {uniform(CV_8UC4, {A, R, G, B}), {A, R, G, B}, R, G, B, A, grey, Y, U, V, 1};
        // The grey source's only row is nchw, which compares planes exactly, so its colour fields
        // and tolerance are never read.
        s[fourcc::grey.code()] = {uniform(CV_8UC1, {77}), {77}, 0, 0, 0, 0, 77, 0, 0, 0, 0};
        // Decoding studio-range YUV back to RGB costs a level or two.
        s[fourcc::nv12.code()] = {nv12Bytes(), {}, R, G, B, 255, Y, Y, U, V, 3};
        // UYVY and YUY2 sources carry the same samples and differ only in byte order, so both
        // share one set of expectations.
        s[fourcc::uyvy.code()] = {yuv422(false), {}, R, G, B, 255, Y, Y, U, V, 3};
        s[fourcc::yuy2.code()] = {yuv422(true), {}, R, G, B, 255, Y, Y, U, V, 3};
        // JPEG keeps a uniform colour at full quality within a few levels; its grey is
        // the full-range luma.
        s[fourcc::jpeg.code()] = {jpegStream(), {}, R, G, B, 255, grey, Y, U, V, 4};
        // The 16-bit sources keep their depth in colour targets (CV_16UC rows), so each channel
        // expects the raw 32896 and alpha expects 65535; grey is float in [0, 1], 32896 / 65535 ≈
        // 0.502; UYVY luma is 0.859 * 128 + 16 ≈ 126 with neutral chroma 128.
        const double d = deep;
        for (FourCC f : {fourcc::z16, fourcc::y16})
            s[f.code()] = {uniform(CV_16UC1, {d}), {d}, d, d, d, 65535, d / 65535, 126, 128, 128, 1e-4};
        return s;
    }();
    return all;
}

struct Row {
    FourCC source;
    FourCC target;
    // Checked with ASSERT_EQ before any pixel is read, because the pixel reads below depend on it.
    int type; // element type of the result; planar targets: of the tensor
};

// The 71 rows of the software table.
const std::vector<Row>& rows()
{
    using namespace fourcc;
    // Order inside the list does not matter to the table test, which compares sets of keys; it
    // only fixes the order the conversion test runs in.
    static const std::vector<Row> all = {
        {nv12, argb, CV_8UC4}, {nv12, uyvy, CV_8UC2}, {nv12, rgb, CV_8UC3}, {nv12, rgba, CV_8UC4},
        {nv12, grey, CV_8UC1}, {nv12, bgra, CV_8UC4}, {nv12, bgr, CV_8UC3},

        {bgra, argb, CV_8UC4}, {bgra, uyvy, CV_8UC2}, {bgra, rgb, CV_8UC3}, {bgra, rgba, CV_8UC4},
        {bgra, grey, CV_8UC1}, {bgra, bgr, CV_8UC3}, {bgra, nchw, CV_8UC1},

        {bgr, argb, CV_8UC4}, {bgr, uyvy, CV_8UC2}, {bgr, rgb, CV_8UC3}, {bgr, rgba, CV_8UC4},
        {bgr, grey, CV_8UC1}, {bgr, bgra, CV_8UC4}, {bgr, nchw, CV_8UC1},

        {rgb, argb, CV_8UC4}, {rgb, uyvy, CV_8UC2}, {rgb, rgba, CV_8UC4}, {rgb, grey, CV_8UC1},
        {rgb, bgra, CV_8UC4}, {rgb, bgr, CV_8UC3}, {rgb, nchw, CV_8UC1},

        {argb, uyvy, CV_8UC2}, {argb, rgb, CV_8UC3}, {argb, rgba, CV_8UC4}, {argb, grey, CV_8UC1},
        {argb, bgra, CV_8UC4}, {argb, bgr, CV_8UC3}, {argb, nchw, CV_8UC1},

        {rgba, nchw, CV_8UC1}, {grey, nchw, CV_8UC1},

        {yuy2, argb, CV_8UC4}, {yuy2, uyvy, CV_8UC2}, {yuy2, rgb, CV_8UC3}, {yuy2, rgba, CV_8UC4},
        {yuy2, grey, CV_8UC1}, {yuy2, bgra, CV_8UC4}, {yuy2, bgr, CV_8UC3},

        {uyvy, argb, CV_8UC4}, {uyvy, rgb, CV_8UC3}, {uyvy, rgba, CV_8UC4}, {uyvy, grey, CV_8UC1},
        {uyvy, bgra, CV_8UC4}, {uyvy, bgr, CV_8UC3},

        {jpeg, argb, CV_8UC4}, {jpeg, uyvy, CV_8UC2}, {jpeg, rgb, CV_8UC3}, {jpeg, rgba, CV_8UC4},
        {jpeg, grey, CV_8UC1}, {jpeg, bgra, CV_8UC4}, {jpeg, bgr, CV_8UC3},

        {z16, argb, CV_16UC4}, {z16, uyvy, CV_8UC2}, {z16, rgb, CV_16UC3}, {z16, rgba, CV_16UC4},
        {z16, grey, CV_32FC1}, {z16, bgra, CV_16UC4}, {z16, bgr, CV_16UC3},

        {y16, argb, CV_16UC4}, {y16, uyvy, CV_8UC2}, {y16, rgb, CV_16UC3}, {y16, rgba, CV_16UC4},
        {y16, grey, CV_32FC1}, {y16, bgra, CV_16UC4}, {y16, bgr, CV_16UC3},
    };
    return all;
}

// What pixels (0, 0) and (0, 1) of the target should hold.
std::vector<std::vector<double>> expectedPixels(const FourCC& target, const Source& s)
{
    using namespace fourcc;
    // Packed targets other than UYVY show the same pixel at both positions of the uniform image;
    // nchw rows never reach here, so an empty result is never compared.
    std::vector<double> one;
    if (target == rgb)
        one = {s.r, s.g, s.b};
    else if (target == bgr)
        one = {s.b, s.g, s.r};
    else if (target == rgba)
        one = {s.r, s.g, s.b, s.a};
    else if (target == bgra)
        one = {s.b, s.g, s.r, s.a};
    else if (target == argb)
        one = {s.a, s.r, s.g, s.b};
    else if (target == grey)
        one = {s.grey};
    else if (target == uyvy)
        return {{s.u, s.y}, {s.v, s.y}};
    // For UYVY each two-channel element pairs one chroma with one luma: pixel 0 holds (U, Y) and
    // pixel 1 holds (V, Y).
    return {one, one};
}

// Reads the pixel at column x of row 0 as doubles, so 8-bit, 16-bit and float results are compared
// by one code path.
std::vector<double> channelsAt(const cv::Mat& image, int x)
{
    cv::Mat pixel;
    // convertTo without a scale keeps the values in the result's own units, e.g. 32896 stays 32896
    // and 0.502 stays 0.502.
    image(cv::Rect(x, 0, 1, 1)).convertTo(pixel, CV_64F);
    const auto* p = pixel.ptr<double>();
    return {p, p + image.channels()};
}

TEST(TranscodeTable, TheSoftwareTableHasExactlyTheseRows)
{
    // transcodeKey folds a source and target into one 64-bit key; duplicate rows would collapse in
    // this set, which the size check below would then catch.
    std::set<std::uint64_t> expected;
    for (const auto& row : rows())
        expected.insert(kx::media::transcodeKey(row.source, row.target));
    std::set<std::uint64_t> actual;
    for (const auto& [key, steps] : kx::media::softwareTranscodes()) {
        actual.insert(key);
        // A row that exists but lists no steps would convert nothing, so every entry must carry at
        // least one.
        EXPECT_FALSE(steps.empty());
    }
    EXPECT_EQ(actual, expected);
    // Together with the equality above, this pins both the table and the list to exactly 71
    // distinct pairs.
    EXPECT_EQ(actual.size(), 71u);
}

TEST(TranscodeTable, EveryRowPutsEachChannelInItsPlace)
{
    // Built without a decoder, so only the software rows of the table are exercised.
    const kx::media::Transcoder software;
    for (const auto& row : rows()) {
        SCOPED_TRACE(fmt::format("{} -> {}", row.source, row.target));
        const Source& source = sources().at(row.source.code());
        // Sequence 12 and time 34 are markers whose survival through the conversion is checked
        // below.
        const cv::UMatmeta frame = makeFrame(source.pixels, row.source, FrameType::color, 12, 34);
        const cv::UMatmeta result = frame.convert(software, row.target);

        EXPECT_EQ(result.format, row.target);
        EXPECT_EQ(result.frameType, FrameType::color);
        EXPECT_EQ(result.sequence.count(), 12);
        EXPECT_EQ(result.time.count(), 34);
        // An ASSERT inside the loop ends the whole test at the first wrong type; the message
        // prints the type by name.
        ASSERT_EQ(result.image.type(), row.type) << cv::typeToString(result.image.type());
        const cv::Mat pixels = kx::test::pixelsOf(result);

        if (row.target == fourcc::nchw) {
            // A planar result is a four-dimensional tensor: batch 1, one plane per source channel,
            // then height 2 and width 4.
            const std::vector<int> sizes(pixels.size.p, pixels.size.p + pixels.dims);
            const int planes = static_cast<int>(source.channels.size());
            ASSERT_EQ(sizes, (std::vector<int>{1, planes, 2, 4}));
            for (int c = 0; c < planes; ++c)
                EXPECT_EQ(pixels.ptr<uchar>(0, c)[0], source.channels[static_cast<std::size_t>(c)]) << c;
            continue;
        }
        ASSERT_EQ(pixels.size(), cv::Size(4, 2));
        const auto expected = expectedPixels(row.target, source);
        // Pixels 0 and 1 cover one whole UYVY cell, and the image is uniform, so the rest of the
        // picture adds nothing.
        for (int x = 0; x < 2; ++x) {
            const auto actual = channelsAt(pixels, x);
            const auto& want = expected[static_cast<std::size_t>(x)];
            // A wrong channel count stops the test before indexing want beyond its end.
            ASSERT_EQ(actual.size(), want.size());
            for (std::size_t c = 0; c < want.size(); ++c)
                EXPECT_NEAR(actual[c], want[c], source.tolerance) << "pixel " << x << " channel " << c;
        }
    }
}

} // namespace
